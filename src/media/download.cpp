#include "media/download.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "app/tools.h"
#include "base/json.h"
#include "base/text.h"
#include "media/convert.h"
#include "media/engine_args.h"
#include "media/job_tools.h"
#include "media/progress.h"
#include "media/tool_run.h"
#include "media/work_folder.h"
#include "platform/files.h"
#include "platform/process_id.h"

namespace kivo::media {
namespace fs = std::filesystem;
using platform::remove_quietly;
namespace {

std::int64_t unix_millis_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : ms;
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return a == b || (fs::equivalent(a, b, ec) && !ec);
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Everything the page sends for the job: a retry sends the same, and so finds what the failed
// run fetched.
Json job_key(const DownloadOptions& o) {
  return Json::array({o.url, o.format_id, o.output_dir, o.subtitles_enabled, o.subtitle_langs,
                      o.subtitle_auto, o.subtitle_embed, o.sponsorblock, o.rate_limit,
                      o.cookies_browser, o.split_chapters, o.download_section, o.live_from_start,
                      o.gif_fps, o.gif_width, o.duration_seconds});
}

}  // namespace

std::string print_file_name(std::uint32_t pid, std::int64_t unix_millis) {
  return fmt::format("trelq-fp-{}-{}.txt", pid, unix_millis < 0 ? 0 : unix_millis);
}

std::vector<std::string> printed_paths(std::string_view text) {
  std::vector<std::string> paths;
  if (!is_valid_utf8(text)) return paths;
  for (std::string_view line : split_lines(text))
    if (auto t = trim(line); !t.empty()) paths.emplace_back(t);
  return paths;
}

std::optional<std::string> result_path_from_print_file(std::string_view text) {
  auto paths = printed_paths(text);
  if (paths.empty()) return std::nullopt;
  return std::move(paths.back());
}

std::vector<fs::path> kept_files_to_remove(const std::vector<fs::path>& sources,
                                           const std::vector<fs::path>& results,
                                           const FolderSnapshot& before) {
  std::vector<fs::path> out;
  auto take = [&](const fs::path& f) {
    if (!entry_exists(f) || before.had(f)) return;
    for (const auto& r : results)
      if (same_file(f, r)) return;
    for (const auto& o : out)
      if (same_file(f, o)) return;
    out.push_back(f);
  };
  // A source whose result was not printed is kept: its post-processing did not end, and the
  // engine would have left it too.
  for (const auto& s : sources) {
    for (const auto& r : results) {
      if (r.stem() == s.stem() && r.filename() != s.filename() &&
          same_file(r.parent_path(), s.parent_path())) {
        take(s);
        break;
      }
    }
  }
  for (const auto& r : results)
    for (const char* copy : {".orig", ".uncut"})
      take(r.parent_path() / (r.stem().string() + copy + r.extension().string()));
  return out;
}

bool engine_takes_path(const fs::path& path) {
  if (path.string().find('$') != std::string::npos) return false;
  for (const auto& part : path) {
    const std::string p = part.string();
    if (p == "/" || p == "." || p == "..") continue;
    if (p.find_first_of("<>:\"|\\?*") != std::string::npos) return false;
    // The engine also replaces a final point or white space of each folder name.
    std::string_view t = trim(p);
    bool trailing_space = !p.empty() && (t.empty() || t.data() + t.size() != p.data() + p.size());
    unsigned char last = p.empty() ? 0 : static_cast<unsigned char>(p.back());
    if (last == '.' || trailing_space || (last >= 0x1C && last <= 0x1F)) return false;
  }
  return true;
}

Status download_video(App& app, const DownloadOptions& o) {
  const bool premiere = o.format_id.rfind("premiere-", 0) == 0;
  if (premiere && o.split_chapters) return error(std::string(kPremiereWithChapters));

  // Every path on the engine's command line is absolute: it runs in the output folder.
  auto tools = resolve_job_tools(app);
  if (!tools) return std::move(tools).take_error();
  const fs::path& engine_path = tools->engine;
  const fs::path& ffmpeg_path = tools->ffmpeg;
  const std::string ffmpeg_folder_text = ffmpeg_location_text(tools->ffmpeg_folder);

  // The engine runs in the output folder with a template relative to it, so the folder's name
  // is never read as a template ("%", "$", "~"). It makes the folder as the engine would.
  if (auto made = prepare_output_folder(o.output_dir); !made) return made;
  const fs::path run_dir = fs::path(o.output_dir).lexically_normal();

  auto temp = app.temp_dir();
  if (!temp) return std::move(temp).take_error();
  const fs::path print_file =
      absolute_or_same(*temp) / print_file_name(platform::current_process_id(), unix_millis_now());
  if (!engine_takes_path(print_file))
    return error("임시 폴더 경로를 다운로드 엔진에 넘길 수 없습니다: " +
                 lossy_utf8(print_file.parent_path().string()));
  const fs::path source_print_file =
      print_file.parent_path() / (print_file.stem().string() + "-src.txt");
  remove_quietly(print_file);
  remove_quietly(source_print_file);

  auto work = WorkFolder::claim(app, run_dir, job_key(o));
  if (!work) return std::move(work).take_error();
  const fs::path chapters = work->path() / kChapterFolder;
  if (o.split_chapters) {
    std::error_code ec;
    fs::create_directory(chapters, ec);
  }

  const FormatPreset preset = format_selector_args(o.format_id);
  platform::Command cmd = new_tool_command(engine_path);
  cmd.args = build_download_args(o, template_literal(lossy_utf8(print_file.string())),
                                 template_literal(lossy_utf8(source_print_file.string())),
                                 ffmpeg_folder_text, kOutputTemplate, work->name());
  cmd.cwd = run_dir;

  // The engine's relative paths are relative to the folder it runs in.
  auto resolve = [&](const std::string& printed) {
    fs::path p(printed);
    return (p.is_absolute() ? p : run_dir / p).lexically_normal();
  };
  const FolderSnapshot before = FolderSnapshot::take(run_dir);

  std::string tail;
  // A live recording has no end of its own: a cancel is how the user stops it, and the engine
  // closes what it recorded when it is interrupted.
  auto run = run_registered(
      cmd, [&](platform::UniqueFd out) { read_ytdlp_stdout_progress(std::move(out), app); },
      [&](platform::UniqueFd err) { tail = read_ytdlp_stderr_tail(std::move(err)); }, std::nullopt,
      o.live_from_start ? StopHow::InterruptFirst : StopHow::Kill);
  if (!run) return std::move(run).take_error();
  const platform::ExitStatus& status = run->status;

  std::optional<std::string> result;
  std::vector<fs::path> results;
  // A print file that cannot be read (the engine made none) names no result.
  if (auto text = platform::read_whole_file(print_file)) {
    result = result_path_from_print_file(*text);
    for (const auto& p : printed_paths(*text)) results.push_back(resolve(p));
  }
  remove_quietly(print_file);

  // Also after a failed run: the sources of the items that were finished.
  if (preset.keeps_source) {
    std::vector<fs::path> sources;
    if (auto text = platform::read_whole_file(source_print_file)) {
      for (const auto& p : printed_paths(*text)) {
        fs::path source = resolve(p);
        // Fetched into the work folder, a source is moved into the output folder with its
        // result, unless a file of its name was there; then it goes with the work folder.
        if (source.parent_path() == work->path()) {
          if (entry_exists(source)) continue;
          source = run_dir / source.filename();
        }
        sources.push_back(source);
      }
    }
    for (const auto& f : kept_files_to_remove(sources, results, before)) remove_quietly(f);
  }
  remove_quietly(source_print_file);

  if (!status.success()) {
    // What a live recording recorded is the user's, however it ended; a download that failed on
    // its own keeps what it fetched for its retry. A cancel, or the program's end, leaves
    // nothing of the job but its finished files.
    if (o.live_from_start)
      work->move_files_to_save_folder();
    else if (!run->cancelled)
      work->keep_for_retry();
    if (trim(tail).empty()) return error(std::string(kNoEngineOutput));
    return error(tail);
  }

  // A split's chapter files, whole now, under their own names, as the engine would have
  // written them (over an earlier one, unless the user made it read-only).
  if (o.split_chapters) {
    for (const auto& f : platform::regular_files_in(chapters))
      if (auto moved = platform::replace_file(f, run_dir / f.filename()); !moved)
        return error(fmt::format("챕터 파일 이동 실패: {}", moved.error()));
  }

  std::optional<fs::path> result_path;
  if (result) result_path = resolve(*result);  // the engine prints absolute paths

  // A file that was there before the job is the user's, whatever the engine made of it.
  if (premiere) {
    if (!result_path) return error(std::string(kNoResultForProres));
    if (auto st = convert_to_prores(app, *result_path, o.duration_seconds, ffmpeg_path,
                                    before.had(*result_path), work->path());
        !st)
      return st;
  } else if (o.format_id == "gif" && result_path) {
    if (auto st = convert_to_gif(app, *result_path, o.gif_fps, o.gif_width, ffmpeg_path,
                                 before.had(*result_path), work->path());
        !st)
      return st;
  }

  emit_progress(app, progress_message(kStatusFinished, "완료!", 100));
  return Ok{};
}

}  // namespace kivo::media
