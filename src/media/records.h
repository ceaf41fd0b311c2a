// The records that cross between the page and the media commands: the two option records the
// page sends as "opts", the video summary and the "download-progress" payload.
//
// Option records are read leniently as to presence (a missing key takes the field's zero value,
// unknown keys are skipped) and strictly as to JSON type, with the JSON reader's messages the page
// shows word for word. Written records keep declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace kivo::media {

struct DownloadOptions {
  std::string url;
  std::string format_id;
  std::string output_dir;
  bool subtitles_enabled = false;
  std::string subtitle_langs;
  bool subtitle_auto = false;
  bool subtitle_embed = false;
  bool sponsorblock = false;
  std::string rate_limit;
  std::string cookies_browser;
  bool split_chapters = false;
  std::string download_section;
  bool live_from_start = false;
  std::uint32_t gif_fps = 0;
  std::uint32_t gif_width = 0;
  std::uint64_t duration_seconds = 0;
};

struct ShortsOptions {
  std::string url;
  std::string output_dir;
  std::uint32_t shorts_count = 0;
  std::uint32_t clip_duration = 0;
  std::string crop_mode;
  std::string cookies_browser;
};

struct VideoInfo {
  std::string title;
  std::uint64_t duration = 0;
  std::string thumbnail;
  std::string uploader;
  std::uint64_t view_count = 0;
  std::uint64_t max_height = 0;
  double max_fps = 0;
  double max_abr = 0;
  std::string max_vcodec;
  std::string max_acodec;
  bool is_live = false;
  std::uint64_t chapter_count = 0;
};

// Values of DownloadProgress::status.
inline constexpr std::string_view kStatusDownloading = "downloading";
inline constexpr std::string_view kStatusMerging = "merging";
inline constexpr std::string_view kStatusConverting = "converting";
inline constexpr std::string_view kStatusTagging = "tagging";
inline constexpr std::string_view kStatusFinished = "finished";

struct DownloadProgress {
  double percent = 0;
  std::string speed;
  std::string eta;
  std::string total_size;
  std::string status;
  std::string message;
  std::uint32_t current_part = 0;
  std::uint32_t total_parts = 0;
};

// The record readers. The error is the JSON reader's own message ("invalid type: null, expected a
// string", "invalid length 7, expected fewer elements in array", ...), without the command.
Result<DownloadOptions> deserialize_download_options(const Json& value);
Result<ShortsOptions> deserialize_shorts_options(const Json& value);

// Field number (1-based, declaration order) named by a member key, or nullopt for a key that
// names no field. Keys are compared exactly.
std::optional<int> download_options_field(std::string_view key);
std::optional<int> shorts_options_field(std::string_view key);

// "opts" of download_video / generate_shorts, with the command bridge's wrapper texts
// ("invalid args `opts` for command `download_video`: ...").
Result<DownloadOptions> parse_download_options_arg(const Json& args);
Result<ShortsOptions> parse_shorts_options_arg(const Json& args);

OrderedJson serialize_video_info(const VideoInfo& info);
OrderedJson serialize_download_progress(const DownloadProgress& progress);

}  // namespace kivo::media
