// The conversions that follow a download: a "premiere-" preset's MP4 becomes a ProRes 422 HQ
// MOV (cancellable, with progress), "gif" turns its MP4 into an animated GIF. The ProRes
// conversion and the shorts take a source's length from ffprobe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "media/records.h"

namespace kivo::media {

inline constexpr std::size_t kFfmpegErrorTailLines = 50;

// The stem (file name without its last extension, "output" when there is none) and the folder
// ("." when the path has none) of a downloaded file, and the targets made from them.
struct ConversionNames {
  std::filesystem::path folder;
  std::string stem;
  std::filesystem::path mov() const { return folder / (stem + ".mov"); }
  std::filesystem::path mov_part() const { return folder / (stem + ".mov.part"); }
  std::filesystem::path gif() const { return folder / (stem + ".gif"); }
};
ConversionNames conversion_names(const std::filesystem::path& source);

// "fps={},scale={}:-1:flags=lanczos", 15 fps and 480 pixels for zero.
std::string gif_filter(std::uint32_t fps, std::uint32_t width);

// A duration printed by ffprobe: a decimal number greater than 0, or nullopt.
std::optional<double> parse_probe_duration(std::string_view output);

// The length of `source` measured by the ffprobe in `ffmpeg_folder`; nullopt when there is no
// ffprobe, it fails or passes `limit`, or it prints no duration.
std::optional<double> probe_duration(const std::filesystem::path& ffmpeg_folder,
                                     const std::string& source,
                                     std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The event for one "-progress" line of ffmpeg ("out_time=00:01:40.000000"), or nullopt for
// every other line. `duration` 0 means unknown: the message then shows the clock.
std::optional<DownloadProgress> prores_progress_line(std::string_view line, double duration);

// A source the user had before the job that is the ProRes target itself: converting would
// replace it.
inline constexpr std::string_view kProresWouldReplaceSource =
    "ProRes 변환 결과가 기존 파일을 덮어쓰게 되어 변환하지 않았습니다. "
    "기존 파일을 옮기거나 이름을 바꾼 뒤 다시 시도해주세요: {}";

// Converts the file at `source` into "<stem>.mov" beside it, rendered as "<stem>.mov.part" in the
// job's `work_dir` and renamed into place once whole (an earlier MOV the user cannot write to is
// not replaced); deletes the source afterwards unless `keep_source` (a file the user had before
// the job). A source that is that MOV itself is replaced, or refused when it is to be kept.
Status convert_to_prores(App& app, const std::filesystem::path& source,
                         std::uint64_t duration_seconds, const std::filesystem::path& ffmpeg,
                         bool keep_source, const std::filesystem::path& work_dir);

// Converts the file at `source` into "<stem>.gif" beside it, rendered in `work_dir` as the MOV
// is; deletes the source once a non-empty GIF is in place, unless `keep_source`.
Status convert_to_gif(App& app, const std::filesystem::path& source, std::uint32_t gif_fps,
                      std::uint32_t gif_width, const std::filesystem::path& ffmpeg,
                      bool keep_source, const std::filesystem::path& work_dir);

}  // namespace kivo::media
