// Tool installation, updates and announcements.
#pragma once

#include "app/app.h"
#include "app/command.h"

namespace kivo::provision {

CommandResult cmd_check_binaries_ready(App& app, const Json& args);
CommandResult cmd_setup_binaries(App& app, const Json& args);
CommandResult cmd_check_yt_dlp_update(App& app, const Json& args);
CommandResult cmd_update_yt_dlp(App& app, const Json& args);
// Answers the current and latest versions, whether the published one is strictly newer, and the
// release notes address; `args` is unused.
CommandResult cmd_check_app_update(App& app, const Json& args);
CommandResult cmd_install_app_update(App& app, const Json& args);
// Answers null rather than an error on every failure except making the HTTP client.
CommandResult cmd_fetch_announcement(App& app, const Json& args);

}  // namespace kivo::provision
