/*
 * Builds release-file addresses by joining the "github" endpoint, a fixed release path and a file
 * name. It also fetches a checksum list as text and reads a release tag from a JSON body. The
 * three URL builders differ only in their path constant.
 */
#include "provision/release_files.h"

#include "base/json.h"
#include "base/json_syntax.h"
#include "provision/bounds.h"

namespace kivo::provision {

std::string engine_release_url(const App& app, std::string_view file) {
  // This is plain concatenation, and each path constant starts with "/", so an endpoint ending in
  // "/" yields "//" in the URL.
  return app.endpoint("github") + std::string(kEngineReleasePath) + std::string(file);
}

std::string ffmpeg_release_url(const App& app, std::string_view file) {
  return app.endpoint("github") + std::string(kFfmpegReleasePath) + std::string(file);
}

std::string runtime_release_url(const App& app, std::string_view file) {
  return app.endpoint("github") + std::string(kRuntimeReleasePath) + std::string(file);
}

Result<std::string> fetch_checksum_list(http::Client& client, const std::string& url) {
  http::Fetched f = client.get(url, {.max_body = bounds::kChecksumList});
  if (f.failure) return http::failure_error(*f.failure, {"체크섬 다운로드 실패: ", "", ""});
  return lossy_utf8(f.response.body);
}

Result<std::string> read_release_tag(std::string_view body) {
  auto doc = parse_json_document(body);
  if (!doc) return error("깃허브 응답 파싱 실패: " + doc.error());
  if (doc->is_object())
    if (auto it = doc->find("tag_name"); it != doc->end() && it->is_string())
      return it->get<std::string>();
  // A valid JSON body with no text `tag_name` is a success with an empty tag, not an error. That
  // covers an array body, a numeric tag and a missing member.
  return std::string();
}

}  // namespace kivo::provision
