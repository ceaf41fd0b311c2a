// The desktop layer: one GTK window whose whole surface is the page, and the tray.
#pragma once

#include <functional>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "shell/context.h"

namespace kivo::desktop {

// What the test-only automation build changes; the shipping program leaves it all default.
struct Options {
  // Lets WebKitWebDriver drive the window: the view is controlled by automation, handed to the
  // driver's session, and closing it ends the program.
  bool automation = false;
  // Told, on the main loop, of every page call that passed the permission check (its command
  // name), of each finished load of the page ("@load-finished"), of each time the tray or the
  // close button shows or hides the window ("@show", "@hide"), of the close button minimising it
  // while a job runs without a tray ("@minimise"), of the start of the program's end ("@quit"),
  // of the tray coming and going
  // ("@tray-available", "@tray-unavailable"), of the menus the view shows ("@context-menu …"),
  // of the dialogs the page raises ("@script-dialog …") and of each later start of the program
  // that this copy is asked to answer ("@later-start", then "@show" when it shows the window).
  std::function<void(std::string_view)> trace;
  // The back end's test overrides (endpoints, trusted CA, folders).
  Settings settings;
};

// Settles what the web view's processes inherit from this one. Call before any thread exists.
void prepare_web_processes();

// Opens the display; false when there is none.
bool init_display();

// Runs the application until an exit is requested and returns its exit code. An error is a
// fatal start-up failure ("Failed to setup app: {}").
Result<int> run(const shell::AppContext& context, const Options& options);

}  // namespace kivo::desktop
