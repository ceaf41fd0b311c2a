/*
 * Command handlers that read their arguments, call the media functions and return the result as
 * JSON. Any error from argument parsing or the media call is passed back unchanged.
 */
#include "media/commands.h"

#include "app/jobs.h"
#include "base/args.h"
#include "media/cancel.h"
#include "media/download.h"
#include "media/records.h"
#include "media/video_info.h"

namespace kivo::media {

CommandResult cmd_get_video_info(App& app, const Json& args) {
  auto url = string_arg(args, "get_video_info", "url");
  if (!url) return std::move(url).take_error();
  auto info = media::get_video_info(app, *url);
  if (!info) return std::move(info).take_error();
  return media::serialize_video_info(*info);
}

CommandResult cmd_download_video(App& app, const Json& args) {
  auto opts = media::parse_download_options_arg(args);
  if (!opts) return std::move(opts).take_error();
  MediaJob job;
  if (auto st = media::download_video(app, *opts); !st) return std::move(st).take_error();
  // The reply is the JSON string "ok".
  return OrderedJson("ok");
}

CommandResult cmd_cancel_download(App&, const Json&) {
  auto killed = media::cancel_download();
  if (!killed) return std::move(killed).take_error();
  // True when a kill was sent, false when there was no child to cancel.
  return OrderedJson(*killed);
}

}  // namespace kivo::media
