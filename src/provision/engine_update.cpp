// Keeping the download engine current: check_yt_dlp_update and update_yt_dlp.
#include <fmt/format.h>

#include <chrono>

#include "app/tools.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "provision/bounds.h"
#include "provision/checksums.h"
#include "provision/commands.h"
#include "provision/http.h"
#include "provision/progress.h"
#include "provision/release_files.h"
#include "provision/tool_files.h"

namespace kivo {
namespace {

// A healthy engine answers in well under a second; one that hangs must not hold the command.
constexpr auto kVersionLimit = std::chrono::seconds(60);

Result<std::string> engine_version(const std::filesystem::path& engine) {
  platform::Command cmd = new_tool_command(engine);
  cmd.args = {"--version"};
  auto out = platform::run(cmd, kVersionLimit);
  if (!out) return std::move(out).take_error();
  if (out->timed_out)
    return error(fmt::format("{} --version did not end within {} seconds", engine.filename().string(),
                             kVersionLimit.count()));
  return std::string(trim(lossy_utf8(out->out)));
}

}  // namespace

CommandResult cmd_check_yt_dlp_update(App& app, const Json&) {
  auto engine = tool_path(app, tool_file_name("yt-dlp"));
  if (!engine) return std::move(engine).take_error();
  auto current = engine_version(*engine);
  if (!current) return std::move(current).take_error();

  auto client = http::Client::create(app, std::chrono::seconds(10));
  if (!client) return std::move(client).take_error();
  http::Fetched f = client->get(app.endpoint("github-api") + "/repos/yt-dlp/yt-dlp/releases/latest",
                                {.max_body = bounds::kReleaseDocument});
  if (f.failure)
    return http::failure_error(*f.failure, {"깃허브 API 요청 실패: ", "", "깃허브 응답 파싱 실패: "});
  auto tag = read_release_tag(f.response.body);
  if (!tag) return std::move(tag).take_error();
  const std::string& latest = *tag;
  OrderedJson info;
  info["current_version"] = *current;
  info["latest_version"] = latest;
  info["update_available"] = !latest.empty() && !current->empty() && latest != *current;
  return info;
}

CommandResult cmd_update_yt_dlp(App& app, const Json&) {
  auto engine = tool_path(app, tool_file_name("yt-dlp"));
  if (!engine) return std::move(engine).take_error();
  auto client = http::Client::create(app, std::chrono::seconds(120));
  if (!client) return std::move(client).take_error();

  emit_update_progress(app, "체크섬 다운로드 중...");
  auto list = fetch_checksum_list(*client, engine_release_url(app, kEngineChecksums));
  if (!list) return std::move(list).take_error();
  auto expected = find_checksum(*list, platform::kNames.engine_release_file);
  if (!expected) return error("SHA256SUMS에서 다운로드 엔진 항목을 찾을 수 없습니다");

  emit_update_progress(app, "엔진 다운로드 중...");
  http::Fetched f = client->get(engine_release_url(app, platform::kNames.engine_release_file),
                                {.max_body = bounds::kEngine});
  if (f.failure) return http::failure_error(*f.failure, {"엔진 다운로드 실패: ", "", ""});

  emit_update_progress(app, "체크섬 검증 중...");
  const std::string actual = sha256_hex(f.response.body);
  if (!digest_matches(*expected, actual))
    return error(fmt::format(
        "⚠ 체크섬 불일치! 파일이 변조됐을 수 있어 적용을 거부합니다.\n예상: {}\n실제: {}",
        *expected, actual));

  emit_update_progress(app, "파일 교체 중...");
  {
    // The same lock as the first run: the two would otherwise write the tool folder at once.
    auto lock = platform::DirLock::acquire(engine->parent_path());
    if (!lock) return error("임시 파일 쓰기 실패: " + lock.error());
    const std::filesystem::path fresh = engine->parent_path() / (tool_file_name("yt-dlp") + ".new");
    TempFileGuard guard(fresh);
    auto file = platform::OutFile::create(fresh, 0700);
    if (!file) return error("임시 파일 쓰기 실패: " + file.error());
    if (Status s = file->write(f.response.body); !s) return error("임시 파일 쓰기 실패: " + s.error());
    if (Status s = finish_tool_file(*file); !s) return error("임시 파일 쓰기 실패: " + s.error());
    if (Status s = rename_tool_file(fresh, *engine); !s)
      return error("파일 교체 실패 (다운로드 중이면 종료 후 다시 시도): " + s.error());
    guard.release();
  }

  auto version = engine_version(*engine);
  if (!version) return std::move(version).take_error();
  return OrderedJson(*version);
}

}  // namespace kivo
