// The engine run behind get_video_info; the summary itself is pure (video_info.cpp).
#include "app/tools.h"
#include "base/json_syntax.h"
#include "base/text.h"
#include "media/engine_args.h"
#include "media/video_info.h"

namespace kivo::media {

Result<VideoInfo> get_video_info(const App& app, const std::string& url) {
  auto engine = tool_path(app, tool_file_name("yt-dlp"));
  if (!engine) return std::move(engine).take_error();
  platform::Command cmd = new_tool_command(*engine);
  // -j makes the engine print the video's JSON document on standard output.
  cmd.args = {"-j", "--no-warnings", "--no-playlist"};
  add_address(cmd.args, url);
  auto out = platform::run(cmd);
  if (!out) return std::move(out).take_error();
  auto doc = info_document(*out);
  if (!doc) return std::move(doc).take_error();
  return summarize_video_info(*doc);
}

Result<Json> info_document(const platform::Output& run) {
  // A failed run's error is its trimmed standard error, whatever its output held.
  if (!run.status.success()) return error(std::string(trim(lossy_utf8(run.err))));
  std::string text = lossy_utf8(run.out);
  // Lines before the first one starting with "{" are skipped.
  auto line = find_json_line(text);
  if (!line) return error(std::string(kNoVideoInfo));
  return parse_json_document(*line);
}

}  // namespace kivo::media
