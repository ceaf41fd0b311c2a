// The media commands: video information, download, shorts, cancel.
#pragma once

#include "app/app.h"
#include "app/command.h"

namespace kivo::media {

CommandResult cmd_get_video_info(App& app, const Json& args);
CommandResult cmd_download_video(App& app, const Json& args);
CommandResult cmd_generate_shorts(App& app, const Json& args);
CommandResult cmd_cancel_download(App& app, const Json& args);

}  // namespace kivo::media
