// get_video_info: the engine's JSON document for one address, reduced to the page's card.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/json.h"
#include "media/records.h"
#include "platform/process.h"

namespace kivo::media {

inline constexpr std::string_view kNoVideoInfo = "엔진이 영상 정보를 반환하지 않았습니다";

// The first line of the engine's output that, trimmed, starts with "{", trimmed.
std::optional<std::string_view> find_json_line(std::string_view text);

// "H.264", "AV1", "VP9", "VP8", "H.265", "Opus", "AAC", "MP3", or the upper-cased part of the id
// before its first ".".
std::string codec_display_name(std::string_view codec_id);

// The card's summary of the engine's document (members of other types count as absent).
VideoInfo summarize_video_info(const Json& doc);

// The document of a finished information run: its trimmed standard error when it failed, the
// no-information text without a JSON line, or the JSON line's parse error.
Result<Json> info_document(const platform::Output& run);

// The whole command: runs the engine in JSON mode and summarises its answer.
Result<VideoInfo> get_video_info(const App& app, const std::string& url);

}  // namespace kivo::media
