/*
 * Each of the five commands here ignores its app and arguments and answers not_built_yet with the
 * command's own name.
 */
#include "provision/commands.h"

#include "shell/not_built.h"

namespace kivo {

CommandResult cmd_check_yt_dlp_update(App&, const Json&) { return not_built_yet("check_yt_dlp_update"); }
CommandResult cmd_update_yt_dlp(App&, const Json&) { return not_built_yet("update_yt_dlp"); }
CommandResult cmd_check_app_update(App&, const Json&) { return not_built_yet("check_app_update"); }
CommandResult cmd_install_app_update(App&, const Json&) { return not_built_yet("install_app_update"); }
CommandResult cmd_fetch_announcement(App&, const Json&) { return not_built_yet("fetch_announcement"); }

}  // namespace kivo
