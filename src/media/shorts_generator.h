// generate_shorts: a video link turned into vertical 1080x1920 clips of its most replayed (or
// evenly spaced) moments, centre-cropped or over a blurred copy of the picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"
#include "media/clip_selection.h"
#include "media/records.h"

namespace kivo::media {

inline constexpr std::string_view kUnknownLength = "영상 길이를 알 수 없어 쇼츠를 만들 수 없습니다";

// How long each run may take before its child's group is killed. The command uses these
// values; tests pass small ones.
struct ShortsLimits {
  std::chrono::milliseconds info = std::chrono::seconds(60);
  std::chrono::milliseconds clip = std::chrono::seconds(300);
  std::optional<std::chrono::milliseconds> source;  // nullopt: grows with the video's length
};

// Each of \ / : * ? " < > | (and NUL, which no file name can hold) becomes "_"; white space at
// both ends is removed.
std::string sanitize_filename(std::string_view title);

// A clip is written under its final name followed by this until ffmpeg has made it whole.
inline constexpr std::string_view kClipPartSuffix = ".part";

// "{title} - Short {number}.mp4", the title shortened on a character boundary so that the name,
// and the name followed by kClipPartSuffix, stay within 255 bytes for every clip number up to 10.
std::string clip_file_name(std::string_view safe_title, std::uint32_t number);

// The clip's path as ffmpeg gets it: a relative path starts with "./", so a name beginning with
// "-" is never read as an option.
std::string clip_path_text(const std::string& output_dir, const std::string& file_name);

// "HH:MM:SS" of a range bound, the fraction dropped; hours are not limited to two digits.
std::string time_label(double seconds);

// The shortest decimal that reads back as the same double, never with an exponent: 30, 83.5.
std::string seconds_text(double seconds);

// ffmpeg's arguments for one clip; the container is named, as `clip_path` may end otherwise.
std::vector<std::string> clip_args(const ClipRange& range, const std::string& source,
                                   std::string_view crop_mode, const std::string& clip_path);

std::uint32_t clamp_shorts_count(std::uint32_t count);
std::uint32_t clamp_clip_duration(std::uint32_t seconds);

// The whole job; answers "{n}개 생성".
Result<std::string> generate_shorts(App& app, const ShortsOptions& opts,
                                    const ShortsLimits& limits = {});

}  // namespace kivo::media
