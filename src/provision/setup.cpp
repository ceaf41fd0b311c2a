// First run: whether the tools are in place, and installing the missing ones: the engine, ffmpeg
// with ffprobe, and the engine's JavaScript runtime.
#include <chrono>
#include <thread>

#include "app/tools.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "provision/bounds.h"
#include "provision/checksums.h"
#include "provision/commands.h"
#include "provision/extract.h"
#include "provision/http.h"
#include "provision/progress.h"
#include "provision/release_files.h"
#include "provision/tool_files.h"
#include "provision/verified_install.h"

namespace kivo::provision {
namespace {

// This is passed to each client at creation, and the client fetches the checksum list. The
// download runs under the separate, longer kDownloadLimit of 900 seconds, handed over through the
// job.
constexpr auto kChecksumListLimit = std::chrono::seconds(60);
constexpr auto kDownloadLimit = std::chrono::seconds(900);

// A stage event with both megabyte figures at zero, for moments that carry no byte counts.
void emit_stage(App& app, std::string_view step, double percent, std::string_view message) {
  emit_setup_progress(app, {std::string(step), percent, 0.0, 0.0, std::string(message)});
}

// The engine is a single file, with no member and no unpack. So install_verified finishes the
// verified download itself and renames it from name + ".tmp" onto the tool name.
Status install_engine(App& app, const std::filesystem::path& dir, const platform::DirLock& lock) {
  const std::string name = tool_file_name("yt-dlp");
  auto client = http::Client::create(app, kChecksumListLimit);
  if (!client) return std::move(client).take_error();
  // Only the Checksums stage yields an event from this callback. The download's byte progress
  // comes from install_verified, because `step` is set.
  VerifiedInstall job{
      .checksum_url = engine_release_url(app, kEngineChecksums),
      .find_digest = find_checksum,
      .release_name = platform::kNames.engine_release_file,
      .url = engine_release_url(app, platform::kNames.engine_release_file),
      .temp = dir / (name + ".tmp"),
      .destination = dir / name,
      .download_limit = kDownloadLimit,
      .download_max = bounds::kEngine,
      .step = "yt-dlp",
      .label = "다운로드 엔진",
      .on_stage =
          [&](InstallStage stage) {
            if (stage == InstallStage::Checksums)
              emit_stage(app, "yt-dlp", 0, "엔진 체크섬 가져오는 중...");
          },
      .texts = {.no_entry = "SHA256SUMS에서 다운로드 엔진 항목을 찾을 수 없음",
                .mismatch = "다운로드 엔진 체크섬 불일치 (변조 의심)\n예상: {}\n실제: {}"},
  };
  return install_verified(app, *client, job, lock);
}

// The engine's JavaScript runtime: without it the engine cannot read YouTube's player and
// finds fewer formats, or none.
Status install_runtime(App& app, const std::filesystem::path& dir, const platform::DirLock& lock) {
  // The runtime's checksum file is named after the archive plus ".sha256sum", and its line is read
  // with find_runtime_checksum rather than find_checksum.
  const std::string name = tool_file_name("deno");
  const std::string archive(platform::kNames.runtime_archive);
  const std::string checksum_file = archive + ".sha256sum";
  auto client = http::Client::create(app, kChecksumListLimit);
  if (!client) return std::move(client).take_error();
  // The archive is verified first. Then its member platform::kNames.runtime_entry, at most
  // bounds::kRuntimeProgram bytes, is extracted to name + ".tmp" and renamed onto the tool name.
  // No on_stage is given, so the default does nothing.
  VerifiedInstall job{
      .checksum_url = runtime_release_url(app, checksum_file),
      .find_digest = find_runtime_checksum,
      .release_name = platform::kNames.runtime_archive,
      .url = runtime_release_url(app, archive),
      .temp = dir / std::string(platform::kNames.runtime_archive_temp),
      .destination = dir / name,
      .member = platform::kNames.runtime_entry,
      .member_temp = dir / (name + ".tmp"),
      .download_limit = kDownloadLimit,
      .download_max = bounds::kRuntimeArchive,
      .member_max = bounds::kRuntimeProgram,
      .step = "deno",
      .label = "JavaScript 런타임",
      .texts = {.no_entry = checksum_file + "에서 JavaScript 런타임 항목을 찾을 수 없음",
                .mismatch = "JavaScript 런타임 체크섬 불일치 (변조 의심)\n예상: {}\n실제: {}",
                .no_member = "JavaScript 런타임 추출 실패 (zip 안에서 못 찾음)"},
  };
  return install_verified(app, *client, job, lock);
}

// The archive holds ffmpeg and ffprobe, which its extraction puts in place itself.
Status install_ffmpeg(App& app, const std::filesystem::path& dir, const platform::DirLock& lock) {
  auto client = http::Client::create(app, kChecksumListLimit);
  if (!client) return std::move(client).take_error();
  // Because `unpack` is set, install_verified hands the verified archive to it instead of renaming
  // anything onto `destination`, which stays unset here.
  VerifiedInstall job{
      .checksum_url = ffmpeg_release_url(app, kFfmpegChecksums),
      .find_digest = find_checksum,
      .release_name = platform::kNames.ffmpeg_archive,
      .url = ffmpeg_release_url(app, platform::kNames.ffmpeg_archive),
      .temp = dir / std::string(platform::kNames.ffmpeg_archive_temp),
      .unpack =
          [&](const std::filesystem::path& archive) {
            // The extract stage reports 0 and then 100 around the extraction. A failed extraction
            // returns before the 100 event, with its own error.
            emit_stage(app, "extract", 0, "압축 해제 시작...");
            if (Status s = extract_ffmpeg_archive(app, archive, dir); !s) return s;
            emit_stage(app, "extract", 100, "압축 해제 완료");
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return Status(Ok{});
          },
      // Its "latest" release is rebuilt daily: the list may predate the archive.
      .recheck_after_mismatch = true,
      .download_limit = kDownloadLimit,
      .download_max = bounds::kFfmpegArchive,
      .step = "ffmpeg",
      .label = "ffmpeg 압축 파일",
      .texts = {.no_entry = "checksums.sha256에서 ffmpeg 압축 파일 항목을 찾을 수 없음",
                .mismatch = "ffmpeg 압축 파일 체크섬 불일치 (변조 의심)\n예상: {}\n실제: {}"},
  };
  // Success only means the archive matched its digest and the extraction answered Ok. The check
  // below then confirms that both programs exist under their names.
  if (Status s = install_verified(app, *client, job, lock); !s) return s;
  if (!tool_present(dir / tool_file_name("ffmpeg")) ||
      !tool_present(dir / tool_file_name("ffprobe")))
    return error("ffmpeg/ffprobe 추출 실패 (zip 안에서 못 찾음)");
  return Ok{};
}

}  // namespace

// Answers false as soon as one of the four tools is missing, judged only by existence as
// tool_present sees it. A failure to resolve the folder is an error, not false.
CommandResult cmd_check_binaries_ready(App& app, const Json&) {
  auto dir = binaries_dir(app);
  if (!dir) return std::move(dir).take_error();
  for (std::string_view tool : {"yt-dlp", "ffmpeg", "ffprobe", "deno"})
    if (!tool_present(*dir / tool_file_name(tool))) return OrderedJson(false);
  return OrderedJson(true);
}

// Installs only the missing tools, in the order engine, ffmpeg, runtime. The first failure ends
// the command and leaves tools already installed in place, so a later run resumes with the rest.
CommandResult cmd_setup_binaries(App& app, const Json&) {
  auto dir = binaries_dir(app);
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  // A folder that already exists is not an error here. Only a real failure, such as a file in the
  // way, sets ec.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return error(ec.message());
  // Two setups, or a setup and an engine update, would share the temporary names.
  auto lock = platform::DirLock::acquire(*dir);
  if (!lock) return std::move(lock).take_error();
  // Runs only while the lock is held, so a temporary that another writer is still filling is never
  // taken for a leftover.
  remove_leftover_temporaries(*dir);

  if (!tool_present(*dir / tool_file_name("yt-dlp"))) {
    if (Status s = install_engine(app, *dir, *lock); !s) return std::move(s).take_error();
  }
  // Either missing program reinstalls ffmpeg, since ffmpeg and ffprobe come from the one archive.
  if (!tool_present(*dir / tool_file_name("ffmpeg")) ||
      !tool_present(*dir / tool_file_name("ffprobe"))) {
    if (Status s = install_ffmpeg(app, *dir, *lock); !s) return std::move(s).take_error();
  }
  if (!tool_present(*dir / tool_file_name("deno"))) {
    if (Status s = install_runtime(app, *dir, *lock); !s) return std::move(s).take_error();
  }
  // The "done" event at 100 goes out even when nothing was missing and nothing was installed.
  emit_stage(app, "done", 100, "✅ 설치 완료");
  return OrderedJson("ok");
}

}  // namespace kivo::provision
