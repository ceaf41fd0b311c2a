#include "provision/release_files.h"

#include "base/json.h"

namespace kivo {

std::string engine_release_url(const App& app, std::string_view file) {
  return app.endpoint("github") + std::string(kEngineReleasePath) + std::string(file);
}

std::string ffmpeg_release_url(const App& app, std::string_view file) {
  return app.endpoint("github") + std::string(kFfmpegReleasePath) + std::string(file);
}

Result<std::string> fetch_checksum_list(http::Client& client, const std::string& url) {
  http::Fetched f = client.get(url);
  if (f.failure) return http::failure_error(*f.failure, {"체크섬 다운로드 실패: ", "", ""});
  return lossy_utf8(f.response.body);
}

}  // namespace kivo
