// Handing work to the GTK main loop from any thread.
#pragma once

#include <functional>

namespace kivo::desktop {

// Runs `fn` on the main loop, later (never inside the caller), once.
void run_on_main_loop(std::function<void()> fn);

}  // namespace kivo::desktop
