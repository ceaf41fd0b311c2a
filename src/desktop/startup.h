// Program start-up shared by the application and its automation build.
#pragma once

#include "desktop/desktop.h"

namespace kivo::desktop {

// Builds the context on its own 8 MiB thread, opens the window and runs; never returns.
[[noreturn]] void start(const Options& options);

}  // namespace kivo::desktop
