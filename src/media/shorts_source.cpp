/*
 * Fetches the one local copy of a video that shorts are cut from, and keeps the temporary folder
 * free of copies nobody uses. download_shorts_source first deletes this process's planned file and
 * the copies of ended processes, then sends a start event and runs the engine through
 * run_registered. While the engine runs, its standard output is turned into progress between 5 and
 * 50, and only the last standard-error line naming an error is kept. After a timeout, a failure or
 * a missing file, every file under this process's name stem is deleted. When the planned name is
 * absent, a finished file under another extension is looked for instead.
 */
#include "media/shorts_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/tools.h"
#include "base/json.h"
#include "base/numbers.h"
#include "base/text.h"
#include "media/engine_args.h"
#include "media/job_tools.h"
#include "media/line_reader.h"
#include "media/progress.h"
#include "media/tool_run.h"
#include "platform/files.h"
#include "platform/process_id.h"

namespace kivo::media {
namespace fs = std::filesystem;
namespace {

// Whole part of a figure, 0 for a negative one, saturated far below where the arithmetic on it
// could overflow.
std::uint64_t whole(double v) {
  return std::min<std::uint64_t>(saturating_u64(v), std::uint64_t{1} << 53);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr clamps to the string's length, so a string shorter than the prefix compares unequal
  // instead of throwing.
  return s.substr(0, prefix.size()) == prefix;
}

// The folder's entries other than folders (a folder is never a source, and never removed as
// one), read with error codes: a listing that fails, also midway, gives what was read until then
// (a range-for would throw from its increment).
std::vector<fs::directory_entry> files_in(const fs::path& dir) {
  std::vector<fs::directory_entry> list;
  std::error_code ec;
  // The loop stops at the first error code, from the iterator's construction or from any
  // increment, keeping the entries gathered so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a folder is listed as a file; an entry
    // whose status cannot be read is not a folder either, and is kept.
    if (!fs::is_directory(it->symlink_status(type_ec))) list.push_back(*it);
  }
  return list;
}

// Deletes the source copies nobody is using: this process's own (one generator at a time) and
// those of processes that have ended. A running copy's file is left alone.
void remove_stale_sources(const fs::path& temp_dir, std::string_view keep, std::uint32_t self) {
  std::vector<fs::path> stale;
  for (const auto& entry : files_in(temp_dir)) {
    std::string name = entry.path().filename().string();
    if (!starts_with(name, kShortsSourcePrefix) || name == keep) continue;
    auto owner = source_owner(name);
    // Only a name whose id belongs to another, still running process is spared; names with no
    // readable id and names with this process's own id are removed, e.g.
    // "kivoshorts_src_1234.mp4.part" is kept only while process 1234, not this one, runs.
    if (owner && *owner != self && platform::process_exists(*owner)) continue;
    stale.push_back(entry.path());
  }
  for (const auto& p : stale) platform::remove_quietly(p);
}

}  // namespace

void remove_abandoned_shorts_sources(const fs::path& temp_dir) {
  // No name is spared here, so this process's own leftovers go too.
  remove_stale_sources(temp_dir, "", platform::current_process_id());
}

namespace {

void read_shorts_source_progress(platform::UniqueFd out, App& app) {
  ItemPercent item;
  read_lines(out.get(), [&](std::string_view raw) {
    // One ItemPercent lives for the whole run, so the percent it reports never falls back across
    // lines.
    if (auto event = source_progress_event(lossy_utf8(raw), &item)) emit_progress(app, *event);
  });
}

// Only the last line that names an error is ever shown, so only that one is kept.
std::string last_error_line(platform::UniqueFd err) {
  // A capacity of one keeps only the most recent matching line.
  LineTail tail(1);
  read_lines(err.get(), [&](std::string_view line) {
    if (line.find("ERROR") != std::string_view::npos) tail.add(line);
  });
  return tail.joined();
}

}  // namespace

std::string shorts_source_name(std::uint32_t pid) {
  return fmt::format("{}{}.mp4", kShortsSourcePrefix, pid);
}

bool is_finished_source_name(std::string_view name, std::uint32_t pid) {
  // The stem ends with the point, so pid 12 never matches "kivoshorts_src_123.mp4".
  const std::string stem = fmt::format("{}{}.", kShortsSourcePrefix, pid);
  if (!starts_with(name, stem)) return false;
  std::string_view ext = name.substr(stem.size());
  // The extension is everything after the stem, so "f137.mp4" or "mp4.part" fails the check below
  // on its point.
  if (ext.empty() || ext == "part" || ext == "ytdl") return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::optional<std::uint32_t> source_owner(std::string_view name) {
  if (!starts_with(name, kShortsSourcePrefix)) return std::nullopt;
  std::string_view rest = name.substr(kShortsSourcePrefix.size());
  std::uint64_t pid = 0;
  size_t i = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
    pid = pid * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    // Checked after each digit, so an id above the 32-bit range gives nullopt instead of wrapping.
    if (pid > 0xFFFFFFFFu) return std::nullopt;
  }
  // At least one digit is needed, and the digits must end the name or be followed by a point:
  // "kivoshorts_src_12x.mp4" has no owner.
  if (i == 0 || (i < rest.size() && rest[i] != '.')) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

std::uint64_t source_time_limit_seconds(double duration) {
  // Unknown length (0) counts as 10 minutes: 600 + 300 = 900 s; an hour-long video gives 600 + 60
  // × 30 = 2400 s.
  return 600 + whole(std::max(duration / 60, 10.0) * 30);
}

DownloadProgress source_start_event(double duration) {
  const double minutes = duration / 60;
  // About 25 MB per minute: a 600 s video shows 10 minutes and ~250MB; an unknown length shows 0
  // minutes and at least 1MB.
  return progress_message(kStatusDownloading,
                          fmt::format("원본 720p 다운로드 ({}분 영상, 예상 ~{}MB)", whole(minutes),
                                      std::max<std::uint64_t>(1, whole(minutes * 25))),
                          3);
}

std::optional<DownloadProgress> source_progress_event(std::string_view line, ItemPercent* item) {
  // The item sees every line, the merger line included, before any is filtered.
  if (item) item->see(line);
  if (line.find("[Merger]") != std::string_view::npos)
    return progress_message(kStatusMerging, "원본 영상+음원 병합 중...", 49);
  auto p = parse_progress_line(line);
  if (!p) return std::nullopt;
  // Only downloading lines get the never-falling percent; other statuses keep their parsed value.
  if (item && p->status == kStatusDownloading) p->percent = item->shown(p->percent);
  DownloadProgress e;
  // Maps 0..100 to 5..50: a file at 50% gives 27.5; anything from 100 on stays at 50.
  e.percent = std::min(p->percent * 0.45 + 5, 50.0);
  e.status = kStatusDownloading;
  // The message shows the engine's own percent, not the mapped one.
  e.message = fmt::format("원본 다운로드 · {:.1f}%{}{}", p->percent,
                          p->speed.empty() ? "" : " · " + p->speed,
                          p->eta.empty() ? "" : " · " + p->eta + " 남음");
  e.speed = p->speed;
  e.eta = p->eta;
  e.total_size = p->total_size;
  return e;
}

std::vector<std::string> shorts_source_args(std::string_view ffmpeg_folder, std::string_view output,
                                            std::string_view cookies_browser,
                                            std::string_view url) {
  std::vector<std::string> a{"--no-playlist",
                             "--newline",
                             "--no-color",
                             "--no-mtime",
                             "--encoding",
                             "utf-8",
                             "--windows-filenames",
                             "--ffmpeg-location",
                             std::string(ffmpeg_folder),
                             "--extractor-args",
                             "youtube:player_client=web_safari,web,mweb,android_vr",
                             "-f",
                             std::string(kShortsSourceFormat),
                             "--merge-output-format",
                             "mp4",
                             "-o",
                             std::string(output)};
  add_cookies_args(a, cookies_browser);
  // Clips cut from a source with a hole would show it.
  a.emplace_back(kAbortOnHoles);
  add_address(a, url);
  return a;
}

std::optional<fs::path> find_shorts_source_file(const fs::path& temp_dir) {
  const std::uint32_t self = platform::current_process_id();
  std::error_code ec;
  for (const auto& entry : files_in(temp_dir)) {
    std::string name = entry.path().filename().string();
    if (!is_valid_utf8(name) || !is_finished_source_name(name, self)) continue;
    // is_regular_file follows links and is false on error; the first match in the listing's order,
    // which is unspecified, is taken.
    if (entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

void remove_own_source_files(const fs::path& temp_dir) {
  // With the point in the stem, this covers the source, its ".part" and ".ytdl" files and its
  // separate streams.
  const std::string stem =
      fmt::format("{}{}.", kShortsSourcePrefix, platform::current_process_id());
  std::vector<fs::path> own;
  for (const auto& entry : files_in(temp_dir))
    if (starts_with(entry.path().filename().string(), stem)) own.push_back(entry.path());
  for (const auto& p : own) platform::remove_quietly(p);
}

Result<ShortsSource> download_shorts_source(App& app, const fs::path& temp_dir,
                                            const fs::path& engine, const fs::path& ffmpeg_folder,
                                            const std::string& url,
                                            const std::string& cookies_browser, double duration,
                                            std::optional<std::chrono::milliseconds> limit) {
  const std::uint32_t self = platform::current_process_id();
  const std::string name = shorts_source_name(self);
  ShortsSource source{temp_dir / name, (temp_dir / name).string()};
  // A file left under this name by an earlier process of the same id would otherwise pass the
  // existence check after the run.
  platform::remove_quietly(source.path);
  remove_stale_sources(temp_dir, name, self);

  emit_progress(app, source_start_event(duration));

  platform::Command cmd = new_tool_command(engine);
  // The engine runs in the temporary folder and is given a bare name: a folder name is never
  // read as an output template there ("%", "$", "~").
  cmd.args = shorts_source_args(ffmpeg_location_text(ffmpeg_folder), name, cookies_browser, url);
  cmd.cwd = temp_dir;

  // A given limit is only shown in whole seconds for the message (1500 ms counts as 1 s); the wait
  // uses its exact milliseconds.
  const std::uint64_t limit_seconds = limit ? static_cast<std::uint64_t>(limit->count() / 1000)
                                            : source_time_limit_seconds(duration);
  // A century stands for any longer limit, so the deadline cannot overflow.
  const auto wait_limit = limit ? *limit
                                : std::chrono::milliseconds(std::chrono::seconds(
                                      std::min<std::uint64_t>(limit_seconds, 3155760000)));

  std::string error_line;
  auto run = run_registered(
      cmd, [&](platform::UniqueFd out) { read_shorts_source_progress(std::move(out), app); },
      [&](platform::UniqueFd err) { error_line = last_error_line(std::move(err)); }, wait_limit);
  if (!run) return std::move(run).take_error();
  // run_registered has already killed the group and reaped it; the message gives whole minutes,
  // e.g. 900 s as 15.
  if (run->timed_out) {
    remove_own_source_files(temp_dir);
    return error(
        fmt::format("원본 다운로드 {}분 초과 (네트워크/yt-dlp 응답 없음)", limit_seconds / 60));
  }
  // A failed exit with no line naming an error falls back to the generic exit text.
  if (!run->status.success()) {
    remove_own_source_files(temp_dir);
    return error(fmt::format("원본 다운로드 실패: {}",
                             error_line.empty() ? kEngineExitAbnormal : error_line));
  }

  std::error_code ec;
  // The engine may have finished under another extension; an existence check that errors counts as
  // absent and leads to the same lookup.
  if (!fs::exists(source.path, ec)) {
    auto found = find_shorts_source_file(temp_dir);
    if (!found) {
      remove_own_source_files(temp_dir);
      return error(std::string(kSourceNotFound));
    }
    source = {*found, found->string()};
  }
  emit_progress(app, progress_message(kStatusConverting, "✅ 원본 받기 완료 (쇼츠 변환 시작)", 50));
  return source;
}

}  // namespace kivo::media
