// Application update: check_app_update and install_app_update.
#include "provision/app_update.h"

#include <fmt/format.h>

#include <chrono>

#include "app/version.h"
#include "base/text.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/handover.h"
#include "provision/bounds.h"
#include "provision/checksums.h"
#include "provision/commands.h"
#include "provision/http.h"
#include "provision/progress.h"
#include "provision/tool_files.h"
#include "provision/version_document.h"

namespace kivo::provision {

std::string published_version_text(std::string_view version) {
  // Trimming comes first, so " v1.2" yields "1.2"; every leading 'v' is then dropped, so "vv1.2"
  // also yields "1.2".
  std::string_view v = trim(version);
  while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  return std::string(v);
}

Result<Version> parse_published_version(const std::string& text) {
  auto v = Version::parse(text);
  if (!v)
    return error(
        fmt::format("버전 형식 오류({}): {}", cut_text(text, bounds::kServerTextChars), v.error()));
  return v;
}

bool installer_address_allowed(std::string_view address, std::string_view publisher_base) {
  // The added slash means a host whose name merely begins with the base's text, such as the base
  // followed by ".other", does not pass.
  std::string prefix = std::string(publisher_base) + "/";
  // Only the ending check is lower-cased, so any letter case of the suffix passes while the prefix
  // must match exactly.
  return address.starts_with(prefix) &&
         unicode_lower(address).ends_with(platform::kNames.installer_suffix);
}

bool is_hex_digits(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<std::string> published_digest(std::string_view sha256) {
  std::string digest = unicode_lower(trim(sha256));
  // Trimming and lower-casing come first, so spaces and upper-case digits still yield the
  // lower-case form that sha256_hex produces.
  if (digest.size() != 64 || !is_hex_digits(digest)) return std::nullopt;
  return digest;
}

std::string sanitize_installer_file_name(std::string_view name) {
  std::string out;
  for (char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_')
      out += c;
  return out;
}

std::string installer_file_name(std::string_view address) {
  // With no slash the whole address is the name; ".../my app.pkg" becomes "myapp.pkg" because the
  // space is dropped.
  size_t slash = address.rfind('/');
  return sanitize_installer_file_name(slash == std::string_view::npos ? address
                                                                      : address.substr(slash + 1));
}

Result<PublishedRelease> read_published_release(const Json& document) {
  PublishedRelease r;
  // The version text is normalised before parsing, so one that Version::parse rejects makes the
  // whole release an error.
  r.entry = manifest_app_entry(document);
  r.version_text = published_version_text(entry_text(r.entry, "version"));
  auto v = parse_published_version(r.version_text);
  if (!v) return std::move(v).take_error();
  r.version = std::move(*v);
  return r;
}

OrderedJson app_update_info(const PublishedRelease& release, const Version& running) {
  OrderedJson info;
  info["current_version"] = running.to_string();
  info["latest_version"] = release.version_text;
  // Only a strictly newer published version counts; an equal or older one answers false.
  info["update_available"] = compare(release.version, running) > 0;
  info["release_notes_url"] = entry_text(release.entry, "release_notes_url");
  return info;
}

namespace {

Result<PublishedRelease> published_release(App& app) {
  auto doc = fetch_version_info(app);
  if (!doc) return std::move(doc).take_error();
  return read_published_release(*doc);
}

}  // namespace

CommandResult cmd_check_app_update(App& app, const Json&) {
  const Version& running = running_version();
  auto release = published_release(app);
  if (!release) return std::move(release).take_error();
  return app_update_info(*release, running);
}

CommandResult cmd_install_app_update(App& app, const Json&) {
  const Version& running = running_version();
  auto release = published_release(app);
  if (!release) return std::move(release).take_error();
  // Same rule as the check: installing is refused unless the published version is strictly newer.
  if (compare(release->version, running) <= 0)
    return error(fmt::format("이미 최신 버전입니다 (현재 v{}, 배포 v{})", running.to_string(),
                             cut_text(release->version.to_string(), bounds::kServerTextChars)));
  const std::string address = entry_text(release->entry, "download_url");
  // The address is checked before any download, so no bytes are taken from any other host.
  if (!installer_address_allowed(address, publisher_base(app)))
    return error("허용되지 않는 다운로드 주소입니다: " +
                 cut_text(address, bounds::kServerTextChars));
  auto expected = published_digest(entry_text(release->entry, "sha256"));
  // A missing or malformed digest stops the install; it never proceeds unverified.
  if (!expected)
    return error("version.json에 유효한 sha256(64자리 hex)이 없어 설치를 진행하지 않습니다");

  // Three hundred seconds instead of the announcement's five, for a body that may reach
  // bounds::kInstaller.
  auto client = http::Client::create(app, std::chrono::seconds(300));
  if (!client) return std::move(client).take_error();
  emit_update_progress(app, "새 버전 설치 파일 다운로드 중...");
  http::Fetched f =
      client->get(address, {.max_body = bounds::kInstaller, .refuse_error_status = true});
  if (f.failure)
    return http::failure_error(*f.failure,
                               {"설치 파일 다운로드 실패: ", "설치 파일 응답 오류: ", ""});
  emit_update_progress(app, "체크섬 검증 중...");
  // The digest is taken over the bytes still in memory, before anything is written, so a mismatch
  // leaves no file behind.
  const std::string actual = sha256_hex(f.response.body);
  if (!digest_matches(*expected, actual))
    return error(fmt::format(
        "설치 파일 체크섬 불일치. 파일이 변조됐을 수 있어 설치를 거부합니다.\n예상: {}\n실제: {}",
        *expected, actual));

  // The private per-user folder: no other user can plant or swap the file.
  auto dir = app.temp_dir();
  if (!dir) return error("설치 파일 저장 실패: " + dir.error());
  std::error_code ec;
  std::filesystem::path installer =
      std::filesystem::absolute(*dir, ec) / installer_file_name(address);
  if (ec) return error("설치 파일 저장 실패: " + ec.message());
  auto file = platform::OutFile::create(installer);
  if (!file) return error("설치 파일 저장 실패: " + file.error());
  // Released only after both write and close succeed, so every earlier return leaves the partial
  // file to the guard.
  TempFileGuard partial(installer);  // a cut-off package is no use to anyone
  if (Status s = file->write(f.response.body); !s)
    return error("설치 파일 저장 실패: " + s.error());
  if (Status s = file->close(); !s) return error("설치 파일 저장 실패: " + s.error());
  partial.release();

  emit_update_progress(app, "설치 프로그램 실행 중...");
  if (Status s = platform::hand_over_installer(installer); !s)
    return error("설치 헬퍼 실행 실패: " + s.error());
  // Exit is requested only once the installer has been handed over; a handover failure keeps the
  // running program.
  app.request_exit(0);
  return OrderedJson("installing");
}

}  // namespace kivo::provision
