/*
 * Finds the engine and ffmpeg through the app's tool lookup and makes their paths absolute. It
 * also checks the output folder and creates it. download_video calls resolve_job_tools and
 * prepare_output_folder before the engine runs, and ffmpeg_location_text turns the ffmpeg folder
 * into command-line text.
 */
#include "media/job_tools.h"

#include <fmt/format.h>

#include <system_error>

#include "app/tools.h"
#include "base/text.h"
#include "platform/process.h"

namespace kivo::media {
namespace fs = std::filesystem;

fs::path absolute_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  // When absolute() fails, the path comes back as given, so a relative path can still be returned.
  return ec ? p : a;
}

Result<JobTools> resolve_job_tools(const App& app) {
  auto engine = tool_path(app, tool_file_name("yt-dlp"));
  if (!engine) return std::move(engine).take_error();
  auto ffmpeg = tool_path(app, tool_file_name("ffmpeg"));
  if (!ffmpeg) return std::move(ffmpeg).take_error();
  JobTools tools{absolute_or_same(*engine), absolute_or_same(*ffmpeg), {}};
  // A bare file name gives no folder for "--ffmpeg-location", so it is refused instead of passing
  // an empty folder.
  if (!tools.ffmpeg.has_parent_path()) return error("ffmpeg 경로 오류");
  tools.ffmpeg_folder = tools.ffmpeg.parent_path();
  return tools;
}

Status check_output_folder(const std::string& output_dir) {
  if (output_dir.find('\0') != std::string::npos)
    return error(platform::error_text(static_cast<int>(std::errc::invalid_argument)));
  if (!fs::path(output_dir).is_absolute())
    return error(fmt::format("저장 폴더는 절대 경로여야 합니다: {}", lossy_utf8(output_dir)));
  return Ok{};
}

Status prepare_output_folder(const std::string& output_dir) {
  if (Status s = check_output_folder(output_dir); !s) return s;
  std::error_code ec;
  fs::create_directories(fs::path(output_dir), ec);
  if (ec) return error(ec.message());
  return Ok{};
}

std::string ffmpeg_location_text(const fs::path& ffmpeg_folder) {
  std::string text = ffmpeg_folder.string();
  return is_valid_utf8(text) ? text : std::string();
}

}  // namespace kivo::media
