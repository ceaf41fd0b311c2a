// Hands an address or a path to the desktop's default handler.
#pragma once

#include <string>

#include "base/result.h"

namespace kivo::platform {

// Starts the desktop opener with `target` as its one argument (never through a shell) and does
// not wait for it; the child is reaped in the background.
Status open_with_default_handler(const std::string& target);

}  // namespace kivo::platform
