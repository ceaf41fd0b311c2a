// The desktop layer: one GTK window whose whole surface is the page, and the tray.
#pragma once

#include "shell/context.h"
#include "shell/result.h"

namespace kivo::desktop {

struct Options {
  // Lets WebKitWebDriver drive the window (test builds only).
  bool automation = false;
};

// Opens the display; false when there is none.
bool init_display();

// Runs the application until an exit is requested and returns its exit code. An error is a
// fatal start-up failure ("Failed to setup app: {}").
Result<int> run(const AppContext& context, const Options& options);

}  // namespace kivo::desktop
