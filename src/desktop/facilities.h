// The desktop's page facilities that the page calls ("plugin:…" commands), after the
// permission check: event listening, the Download folder, the folder picker, clipboard text,
// notifications and the opener.
#pragma once

#include <gtk/gtk.h>

#include <string_view>
#include <vector>

#include "base/json.h"
#include "shell/dispatch.h"

namespace kivo::desktop {

// Runs the facility command on the main loop, answering through `reply` now or later. False
// when this build does not implement the command (the caller answers that).
bool run_facility(GtkWindow* parent, std::string_view command, const Json& args,
                  shell::ReplyFn reply);

// Every facility command run_facility runs, so that a check can hold them against the grants.
std::vector<std::string_view> facility_commands();

// The event names a page may listen to: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

}  // namespace kivo::desktop
