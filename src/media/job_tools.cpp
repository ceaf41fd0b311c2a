#include "media/job_tools.h"

#include <system_error>

#include "app/tools.h"
#include "base/json.h"

namespace kivo::media {
namespace fs = std::filesystem;

fs::path absolute_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

Result<JobTools> resolve_job_tools(const App& app) {
  auto engine = tool_path(app, tool_file_name("yt-dlp"));
  if (!engine) return std::move(engine).take_error();
  auto ffmpeg = tool_path(app, tool_file_name("ffmpeg"));
  if (!ffmpeg) return std::move(ffmpeg).take_error();
  JobTools tools{absolute_or_same(*engine), absolute_or_same(*ffmpeg), {}};
  if (!tools.ffmpeg.has_parent_path()) return error("ffmpeg 경로 오류");
  tools.ffmpeg_folder = tools.ffmpeg.parent_path();
  return tools;
}

std::string ffmpeg_location_text(const fs::path& ffmpeg_folder) {
  std::string text = ffmpeg_folder.string();
  return lossy_utf8(text) == text ? text : std::string();
}

}  // namespace kivo::media
