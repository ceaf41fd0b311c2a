// Keeping the download engine current: check_yt_dlp_update and update_yt_dlp. The new engine
// streams to a temporary file and is hashed on the way, rather than held whole in memory.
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
#include "provision/verified_install.h"

namespace kivo::provision {
namespace {

// A healthy engine answers in well under a second; one that hangs must not hold the command.
constexpr auto kVersionLimit = std::chrono::seconds(60);
// Each request of an update, its body included.
constexpr auto kUpdateLimit = std::chrono::seconds(120);

// Runs the engine with --version and answers its output, passed through lossy_utf8 and trimmed. A
// run still going after kVersionLimit is an error that names the engine's file name and the 60
// seconds.
Result<std::string> engine_version(const std::filesystem::path& engine) {
  platform::Command cmd = new_tool_command(engine);
  cmd.args = {"--version"};
  auto out = platform::run(cmd, kVersionLimit);
  if (!out) return std::move(out).take_error();
  // This is checked before the output is used, because a run that timed out may have written only
  // part of its answer.
  if (out->timed_out)
    return error(fmt::format("{} --version did not end within {} seconds",
                             engine.filename().string(), kVersionLimit.count()));
  return std::string(trim(lossy_utf8(out->out)));
}

}  // namespace

// Reads the installed engine's version first, so a missing or broken engine fails before any
// request is made.
CommandResult cmd_check_yt_dlp_update(App& app, const Json&) {
  auto engine = tool_path(app, tool_file_name("yt-dlp"));
  if (!engine) return std::move(engine).take_error();
  auto current = engine_version(*engine);
  if (!current) return std::move(current).take_error();

  // The 10 seconds cover the whole request, body included, unless the settings give a
  // request_limit.
  auto client = http::Client::create(app, std::chrono::seconds(10));
  if (!client) return std::move(client).take_error();
  // refuse_error_status keeps its default of false, so the body of an error status also goes on to
  // read_release_tag.
  http::Fetched f = client->get(app.endpoint("github-api") + "/repos/yt-dlp/yt-dlp/releases/latest",
                                {.max_body = bounds::kReleaseDocument});
  if (f.failure)
    return http::failure_error(*f.failure,
                               {"깃허브 API 요청 실패: ", "", "깃허브 응답 파싱 실패: "});
  auto tag = read_release_tag(f.response.body);
  if (!tag) return std::move(tag).take_error();
  const std::string& latest = *tag;
  OrderedJson info;
  info["current_version"] = *current;
  info["latest_version"] = latest;
  // Any difference between the two strings counts as an update, in either direction. An empty
  // version on either side always reports none.
  info["update_available"] = !latest.empty() && !current->empty() && latest != *current;
  return info;
}

CommandResult cmd_update_yt_dlp(App& app, const Json&) {
  auto engine = tool_path(app, tool_file_name("yt-dlp"));
  if (!engine) return std::move(engine).take_error();
  auto client = http::Client::create(app, kUpdateLimit);
  if (!client) return std::move(client).take_error();
  // The same lock as the first run: the two would otherwise write the tool folder at once.
  auto lock = platform::DirLock::acquire(engine->parent_path());
  if (!lock) return error("임시 파일 쓰기 실패: " + lock.error());
  remove_leftover_temporaries(engine->parent_path());

  VerifiedInstall job{
      .checksum_url = engine_release_url(app, kEngineChecksums),
      .find_digest = find_checksum,
      .release_name = platform::kNames.engine_release_file,
      .url = engine_release_url(app, platform::kNames.engine_release_file),
      .temp = engine->parent_path() / (tool_file_name("yt-dlp") + ".new"),
      .destination = *engine,
      .download_limit = kUpdateLimit,
      .download_max = bounds::kEngine,
      .on_stage =
          [&](InstallStage stage) {
            // The array is indexed by the stage's integer value, so the four texts must stay in
            // the order of InstallStage's values.
            static constexpr std::string_view kTexts[] = {"체크섬 다운로드 중...",
                                                          "엔진 다운로드 중...",
                                                          "체크섬 검증 중...", "파일 교체 중..."};
            emit_update_progress(app, kTexts[static_cast<int>(stage)]);
          },
      .texts =
          {.no_entry = "SHA256SUMS에서 다운로드 엔진 항목을 찾을 수 없습니다",
           .mismatch =
               "⚠ 체크섬 불일치! 파일이 변조됐을 수 있어 적용을 거부합니다.\n예상: {}\n실제: {}",
           .download_request = "엔진 다운로드 실패: ",
           .write = "임시 파일 쓰기 실패: ",
           .replace = "파일 교체 실패 (다운로드 중이면 종료 후 다시 시도): "},
  };
  // Errors from install_verified are returned as they are, already carrying the prefixes from
  // job.texts.
  if (Status s = install_verified(app, *client, job, *lock); !s) return std::move(s).take_error();

  // The version is read again from the replaced file, so the answer is the version that now runs.
  auto version = engine_version(*engine);
  if (!version) return std::move(version).take_error();
  return OrderedJson(*version);
}

}  // namespace kivo::provision
