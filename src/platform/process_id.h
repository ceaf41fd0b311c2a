// This process's id, for names that must not clash between running copies of the program.
#pragma once

#include <cstdint>

namespace kivo::platform {

std::uint32_t current_process_id();

}  // namespace kivo::platform
