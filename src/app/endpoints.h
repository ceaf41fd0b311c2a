// Compiled-in network endpoints; tests and kivoctl override them by name.
#pragma once

#include <string_view>

namespace kivo {

// Base URL for a name, or an empty view for an unknown name.
std::string_view default_endpoint(std::string_view name);

}  // namespace kivo
