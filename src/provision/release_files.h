// Where the engine's and ffmpeg's release files are, the checked fetch of a checksum list, and
// the reading of the latest release document.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "provision/http.h"

namespace kivo::provision {

inline constexpr std::string_view kEngineReleasePath = "/yt-dlp/yt-dlp/releases/latest/download/";
inline constexpr std::string_view kFfmpegReleasePath =
    "/yt-dlp/FFmpeg-Builds/releases/latest/download/";
inline constexpr std::string_view kRuntimeReleasePath = "/denoland/deno/releases/latest/download/";
inline constexpr std::string_view kEngineChecksums = "SHA2-256SUMS";
inline constexpr std::string_view kFfmpegChecksums = "checksums.sha256";

// A file of the engine's latest release on the "github" endpoint.
std::string engine_release_url(const App& app, std::string_view file);
// A file of the ffmpeg builds' latest release on the "github" endpoint.
std::string ffmpeg_release_url(const App& app, std::string_view file);
// A file of the JavaScript runtime's latest release on the "github" endpoint.
std::string runtime_release_url(const App& app, std::string_view file);

// The engine's latest release tag from the body of the release document: its `tag_name` when
// that is a text, else empty; a body that is no JSON answers "깃허브 응답 파싱 실패: {}".
Result<std::string> read_release_tag(std::string_view body);

// The body of a checksum list as text, at most bounds::kChecksumList. A failed request answers
// "체크섬 다운로드 실패: {}", a failed or longer body the client's own text; the status is not
// examined.
Result<std::string> fetch_checksum_list(http::Client& client, const std::string& url);

}  // namespace kivo::provision
