/*
 * Reduces the engine's JSON document for one video to the card's fields, each read through helpers
 * that treat a member of the wrong type as absent. One pass over the formats finds the greatest
 * height among video formats; a second picks the frame rate and codec at that height and,
 * independently, the audio format with the highest bit rate. Codec ids are shown through a table
 * of prefixes.
 */
#include "media/video_info.h"

#include "base/json_syntax.h"
#include "base/numbers.h"
#include "base/text.h"

namespace kivo::media {
namespace {

const Json* member(const Json& obj, const char* key) {
  // Any non-object, including null or an array, has no members.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string string_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A JSON number written without fraction or exponent and not negative.
std::optional<std::uint64_t> count_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  // A negative or fractional number is not unsigned, so it reads as absent.
  if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
  return std::nullopt;
}

double number_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

bool marks(const Json& format, const char* key) {
  const Json* v = member(format, key);
  // The engine writes "none" for a format without that kind of stream.
  return v && v->is_string() && v->get_ref<const std::string&>() != "none";
}

struct Pick {
  double rate = 0;
  std::string codec;
};

// Among candidates walked in order, a later one replaces the current pick unless the current
// rate is greater, so the last of equal rates wins.
void consider(std::optional<Pick>& pick, double rate, std::string codec) {
  // For frame rates 30, 60, 60, the second 60 is the one kept.
  if (!pick || !(pick->rate > rate)) pick = Pick{rate, std::move(codec)};
}

}  // namespace

std::optional<std::string_view> find_json_line(std::string_view text) {
  size_t pos = 0;
  // Stops on its own after a line with no "\n".
  while (pos <= text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = trim(text.substr(pos, end - pos));
    if (!line.empty() && line.front() == '{') return line;
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return std::nullopt;
}

std::string codec_display_name(std::string_view codec_id) {
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"avc", "H.264"}, {"h264", "H.264"}, {"av01", "AV1"},   {"vp9", "VP9"},
      {"vp8", "VP8"},   {"hev", "H.265"},  {"h265", "H.265"}, {"opus", "Opus"},
      {"mp4a", "AAC"},  {"aac", "AAC"},    {"mp3", "MP3"},
  };
  std::string id = unicode_lower(codec_id);
  for (const auto& [prefix, name] : kPrefixes)
    if (id.rfind(prefix, 0) == 0) return std::string(name);
  // Otherwise the part before the first point, upper-cased: "flac" gives "FLAC".
  return unicode_upper(std::string_view(id).substr(0, id.find('.')));
}

VideoInfo summarize_video_info(const Json& d) {
  VideoInfo info;
  const Json* title = member(d, "title");
  info.title = title && title->is_string() ? title->get<std::string>() : std::string("(제목 없음)");
  info.duration = saturating_u64(number_member(d, "duration"));
  info.thumbnail = string_member(d, "thumbnail");
  info.uploader = string_member(d, "uploader");
  info.view_count = count_member(d, "view_count").value_or(0);

  // A missing or non-array formats member walks this empty array, so both passes do nothing.
  static const Json kEmpty = Json::array();
  const Json* formats = member(d, "formats");
  if (!formats || !formats->is_array()) formats = &kEmpty;

  for (const auto& f : *formats)
    if (marks(f, "vcodec"))
      if (auto h = count_member(f, "height")) info.max_height = std::max(info.max_height, *h);

  std::optional<Pick> video, audio;
  for (const auto& f : *formats) {
    if (marks(f, "vcodec")) {
      auto h = count_member(f, "height");
      if (h && *h == info.max_height)
        consider(video, number_member(f, "fps"), member(f, "vcodec")->get<std::string>());
    }
    // Checked separately from the video branch, so a format carrying both streams counts for video
    // and audio.
    if (marks(f, "acodec"))
      consider(audio, number_member(f, "abr"), member(f, "acodec")->get<std::string>());
  }
  if (video) {
    info.max_fps = video->rate;
    info.max_vcodec = codec_display_name(video->codec);
  }
  if (audio) {
    info.max_abr = audio->rate;
    info.max_acodec = codec_display_name(audio->codec);
  }

  const Json* live = member(d, "is_live");
  std::string live_status = string_member(d, "live_status");
  // An upcoming stream counts as live, as does either member alone saying so.
  info.is_live = (live && live->is_boolean() && live->get<bool>()) || live_status == "is_live" ||
                 live_status == "is_upcoming";
  const Json* chapters = member(d, "chapters");
  info.chapter_count = chapters && chapters->is_array() ? chapters->size() : 0;
  return info;
}

}  // namespace kivo::media
