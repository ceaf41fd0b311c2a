#include "media/commands.h"

#include "shell/args.h"
#include "shell/not_built.h"

namespace kivo {

CommandResult cmd_get_video_info(App&, const Json& args) {
  auto url = string_arg(args, "get_video_info", "url");
  if (!url) return std::move(url).take_error();
  return not_built_yet("get_video_info");
}

CommandResult cmd_download_video(App&, const Json& args) {
  auto opts = find_arg(args, "download_video", "opts");
  if (!opts) return std::move(opts).take_error();
  return not_built_yet("download_video");
}

CommandResult cmd_generate_shorts(App&, const Json& args) {
  auto opts = find_arg(args, "generate_shorts", "opts");
  if (!opts) return std::move(opts).take_error();
  return not_built_yet("generate_shorts");
}

CommandResult cmd_cancel_download(App&, const Json&) { return not_built_yet("cancel_download"); }

}  // namespace kivo
