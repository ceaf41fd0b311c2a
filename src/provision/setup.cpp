// First run: whether the tools are in place, and installing the missing ones.
#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "app/tools.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "provision/bounds.h"
#include "provision/checksums.h"
#include "provision/commands.h"
#include "provision/download.h"
#include "provision/extract.h"
#include "provision/http.h"
#include "provision/progress.h"
#include "provision/release_files.h"
#include "provision/tool_files.h"

namespace kivo {
namespace {

constexpr auto kChecksumListLimit = std::chrono::seconds(60);

void emit_stage(App& app, std::string_view step, double percent, std::string_view message) {
  emit_setup_progress(app, {std::string(step), percent, 0.0, 0.0, std::string(message)});
}

Status install_engine(App& app, const std::filesystem::path& dir) {
  const std::string name = tool_file_name("yt-dlp");
  const std::filesystem::path final_path = dir / name;
  const std::filesystem::path temp_path = dir / (name + ".tmp");

  auto client = http::Client::create(app, kChecksumListLimit);
  if (!client) return std::move(client).take_error();
  emit_stage(app, "yt-dlp", 0, "엔진 체크섬 가져오는 중...");
  auto list = fetch_checksum_list(*client, engine_release_url(app, kEngineChecksums));
  if (!list) return std::move(list).take_error();
  auto expected = find_checksum(*list, platform::kNames.engine_release_file);
  if (!expected) return error("SHA256SUMS에서 다운로드 엔진 항목을 찾을 수 없음");

  remove_quietly(temp_path);
  TempFileGuard guard(temp_path);
  Status downloaded = download_with_progress(
      app, {engine_release_url(app, platform::kNames.engine_release_file), temp_path, "yt-dlp",
            "다운로드 엔진", bounds::kEngine});
  if (!downloaded) return downloaded;
  auto bytes = platform::read_whole_file(temp_path);
  if (!bytes) return std::move(bytes).take_error();
  std::string actual = sha256_hex(*bytes);
  if (!digest_matches(*expected, actual))
    return error(fmt::format("다운로드 엔진 체크섬 불일치 (변조 의심)\n예상: {}\n실제: {}", *expected,
                             actual));
  auto file = platform::OutFile::open_existing(temp_path);
  if (!file) return std::move(file).take_error();
  if (Status s = commit_tool_file(*file, temp_path, final_path); !s) return s;
  guard.release();
  return Ok{};
}

Result<std::string> expected_archive_digest(http::Client& client, const std::string& list_url) {
  auto list = fetch_checksum_list(client, list_url);
  if (!list) return list;
  auto expected = find_checksum(*list, platform::kNames.ffmpeg_archive);
  if (!expected) return error("checksums.sha256에서 ffmpeg 압축 파일 항목을 찾을 수 없음");
  return *expected;
}

Status install_ffmpeg(App& app, const std::filesystem::path& dir) {
  const std::filesystem::path archive = dir / std::string(platform::kNames.ffmpeg_archive_temp);
  remove_quietly(archive);
  TempFileGuard guard(archive);

  // The list is fetched before the archive: when the release is replaced meanwhile, fetching
  // it again after a mismatch finds the new archive's line.
  auto client = http::Client::create(app, kChecksumListLimit);
  if (!client) return std::move(client).take_error();
  const std::string list_url = ffmpeg_release_url(app, kFfmpegChecksums);
  auto expected = expected_archive_digest(*client, list_url);
  if (!expected) return std::move(expected).take_error();

  BackgroundSha256 hash;
  Status downloaded = download_with_progress(
      app, {ffmpeg_release_url(app, platform::kNames.ffmpeg_archive), archive, "ffmpeg",
            "ffmpeg 압축 파일", bounds::kFfmpegArchive, &hash});
  if (!downloaded) return downloaded;
  const std::string actual = hash.hex_digest();
  if (!digest_matches(*expected, actual)) {
    expected = expected_archive_digest(*client, list_url);
    if (!expected) return std::move(expected).take_error();
    if (!digest_matches(*expected, actual))
      return error(fmt::format("ffmpeg 압축 파일 체크섬 불일치 (변조 의심)\n예상: {}\n실제: {}",
                               *expected, actual));
  }

  emit_stage(app, "extract", 0, "압축 해제 시작...");
  if (Status s = extract_ffmpeg_archive(app, archive, dir); !s) return s;
  emit_stage(app, "extract", 100, "압축 해제 완료");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  remove_quietly(archive);
  if (!tool_present(dir / tool_file_name("ffmpeg")) || !tool_present(dir / tool_file_name("ffprobe")))
    return error("ffmpeg/ffprobe 추출 실패 (zip 안에서 못 찾음)");
  return Ok{};
}

}  // namespace

CommandResult cmd_check_binaries_ready(App& app, const Json&) {
  auto dir = binaries_dir(app);
  if (!dir) return std::move(dir).take_error();
  for (std::string_view tool : {"yt-dlp", "ffmpeg", "ffprobe"})
    if (!tool_present(*dir / tool_file_name(tool))) return OrderedJson(false);
  return OrderedJson(true);
}

CommandResult cmd_setup_binaries(App& app, const Json&) {
  auto dir = binaries_dir(app);
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return error(ec.message());
  // Two setups, or a setup and an engine update, would share the temporary names.
  auto lock = platform::DirLock::acquire(*dir);
  if (!lock) return std::move(lock).take_error();

  if (!tool_present(*dir / tool_file_name("yt-dlp"))) {
    if (Status s = install_engine(app, *dir); !s) return std::move(s).take_error();
  }
  if (!tool_present(*dir / tool_file_name("ffmpeg")) ||
      !tool_present(*dir / tool_file_name("ffprobe"))) {
    if (Status s = install_ffmpeg(app, *dir); !s) return std::move(s).take_error();
  }
  emit_stage(app, "done", 100, "✅ 설치 완료");
  return OrderedJson("ok");
}

}  // namespace kivo
