// Handing a downloaded installer to the desktop once this process has ended.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace kivo::platform {

// Checks that the desktop can open the installer's kind of file, then starts a helper in a
// session of its own that waits until this process has ended and opens `installer` (an
// absolute path, passed as an argument) with the desktop's handler. Does not wait for it.
// The error is a short English reason or the system's text.
Status hand_over_installer(const std::filesystem::path& installer);

}  // namespace kivo::platform
