/*
 * Runs ffmpeg and ffprobe for the conversions after a download. convert_to_prores measures the
 * source with ffprobe, falling back to the given seconds, and renders into a work file under
 * work_dir. Meanwhile it turns ffmpeg's progress lines into progress events. Once the output is
 * whole, it replaces the target and deletes the source unless kept. convert_to_gif takes the same
 * path without progress, and both remove the work file on failure.
 */
#include "media/convert.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <system_error>

#include "app/tools.h"
#include "base/json.h"
#include "base/numbers.h"
#include "base/text.h"
#include "media/line_reader.h"
#include "media/progress.h"
#include "media/tool_run.h"
#include "platform/files.h"

namespace kivo::media {
namespace fs = std::filesystem;
using platform::remove_quietly;
namespace {

// A decimal number; "nan", "inf" and the like are none and count 0, like any other word.
double piece_value(std::string_view piece) {
  // from_chars accepts no leading sign other than minus and no spaces, so such a piece counts 0.
  double v = 0;
  auto res = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (res.ec != std::errc() || res.ptr != piece.data() + piece.size() || !std::isfinite(v))
    return 0;
  return v;
}

std::uintmax_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  // A missing or unreadable file counts as 0 bytes, which the checks below treat as a failed
  // render.
  return ec ? 0 : n;
}

}  // namespace

ConversionNames conversion_names(const fs::path& source) {
  ConversionNames n;
  // "/d/clip.mp4" gives folder "/d" and stem "clip"; "clip.mp4" alone gives folder ".".
  n.folder = source.has_parent_path() ? source.parent_path() : fs::path(".");
  std::string stem = source.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) stem = "output";
  n.stem = stem;
  return n;
}

std::string gif_filter(std::uint32_t fps, std::uint32_t width) {
  // Zero picks the default: (0, 320) gives "fps=15,scale=320:-1:flags=lanczos", where -1 lets
  // ffmpeg keep the aspect ratio.
  return fmt::format("fps={},scale={}:-1:flags=lanczos", fps ? fps : 15, width ? width : 480);
}

std::optional<double> parse_probe_duration(std::string_view output) {
  if (!is_valid_utf8(output)) return std::nullopt;
  std::string_view t = trim(output);
  double v = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars skips no whitespace, hence the trim; text such as "N/A" fails, and !(v > 0) also
  // rejects NaN.
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size() || !(v > 0) ||
      !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<double> probe_duration(const fs::path& ffmpeg_folder, const std::string& source,
                                     std::optional<std::chrono::milliseconds> limit) {
  const fs::path ffprobe = ffmpeg_folder / tool_file_name("ffprobe");
  std::error_code ec;
  // A missing ffprobe is no error, only no measurement.
  if (!fs::exists(ffprobe, ec)) return std::nullopt;
  platform::Command cmd = new_tool_command(ffprobe);
  // These options make ffprobe print the bare duration number, without section wrappers or key.
  cmd.args = {"-v",  "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1",
              source};
  auto out = platform::run(cmd, limit);
  // A run that could not start, timed out or exited unsuccessfully gives no duration.
  if (!out || out->timed_out || !out->status.success()) return std::nullopt;
  return parse_probe_duration(out->out);
}

std::optional<DownloadProgress> prores_progress_line(std::string_view line, double duration) {
  static constexpr std::string_view kKey = "out_time=";
  // "out_time=" with nothing after it is rejected.
  if (line.size() <= kKey.size() || line.substr(0, kKey.size()) != kKey) return std::nullopt;
  std::string_view clock = trim(line.substr(kKey.size()));
  std::string_view pieces[3];
  size_t count = 0, pos = 0;
  for (;;) {
    size_t colon = clock.find(':', pos);
    // A fourth piece rejects the line. "00:01:40.5" gives pieces 00, 01 and 40.5, so t is 100.5.
    if (count == 3) return std::nullopt;
    pieces[count++] =
        clock.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  // Fewer than three pieces, as in "N/A", are rejected too.
  if (count != 3) return std::nullopt;
  double t = piece_value(pieces[0]) * 3600 + piece_value(pieces[1]) * 60 + piece_value(pieces[2]);
  if (duration > 0) {
    // Pieces of opposite infinite weight make no number: that counts as below 0.
    double percent = t / duration * 100;
    // With duration 201, t 100.5 gives 50; the value is capped at 99.9 during conversion.
    percent = percent > 0 ? std::min(percent, 99.9) : 0.0;
    return progress_message(kStatusConverting,
                            fmt::format("Premiere용 ProRes 변환 중 · {:.0f}%", percent), percent);
  }
  // Unknown duration shows a clock instead: t 3725 prints 01:02:05, with the percentage fixed at
  // 99.
  std::uint64_t s = saturating_u64(t);
  return progress_message(kStatusConverting,
                          fmt::format("Premiere용 ProRes 변환 중 · {:02}:{:02}:{:02}", s / 3600,
                                      (s % 3600) / 60, s % 60),
                          99);
}

Status convert_to_prores(App& app, const fs::path& source, std::uint64_t duration_seconds,
                         const fs::path& ffmpeg, bool keep_source, const fs::path& work_dir) {
  std::error_code ec;
  if (!fs::exists(source, ec)) return error("변환할 원본 파일을 찾을 수 없습니다");
  ConversionNames names = conversion_names(source);
  const fs::path target = names.mov();
  const fs::path work = work_dir / names.mov_part().filename();
  // A source that already is the target is replaced in place: deleting it afterwards would
  // delete the result.
  const bool in_place = fs::equivalent(source, target, ec) && !ec;
  if (in_place && keep_source)
    return error(fmt::format(fmt::runtime(kProresWouldReplaceSource), lossy_utf8(source.string())));
  // Clears a work file left by an earlier run before ffmpeg writes it.
  remove_quietly(work);

  double duration = static_cast<double>(duration_seconds);
  // The measured length wins over the given seconds; no time limit is passed to ffprobe here.
  if (auto measured = probe_duration(ffmpeg.parent_path(), source.string())) duration = *measured;

  emit_progress(app, progress_message(kStatusConverting, "Premiere용 ProRes 변환 시작...", 0));

  platform::Command cmd = new_tool_command(ffmpeg);
  // -progress pipe:1 sends key=value lines to standard output, read below for out_time; -nostats
  // keeps the usual status line off standard error.
  cmd.args = {"-y",         "-i",  source.string(), "-c:v",        "prores_ks",
              "-profile:v", "3",   "-pix_fmt",      "yuv422p10le", "-c:a",
              "pcm_s16le",  "-ar", "48000",         "-progress",   "pipe:1",
              "-nostats",   "-f",  "mov",           work.string()};
  std::string tail;
  // Standard output feeds the progress events; only the last lines of standard error are kept, for
  // the failure message.
  auto status = run_registered(
      cmd,
      [&](platform::UniqueFd out) {
        read_lines(out.get(), [&](std::string_view line) {
          if (auto p = prores_progress_line(lossy_utf8(line), duration)) emit_progress(app, *p);
        });
      },
      [&](platform::UniqueFd err) { tail = read_tail(err.get(), kFfmpegErrorTailLines); });
  // The tool could not be run at all.
  if (!status) return std::move(status).take_error();

  // Even with a successful exit, an output of 1024 bytes or less counts as a failed render.
  if (!status->success() || file_size_or_zero(work) <= 1024) {
    remove_quietly(work);
    return error(
        fmt::format("ProRes 변환 실패 (원본 파일은 그대로 남아 있음): {}", last_line(tail)));
  }
  // Rendered in the work folder: an earlier MOV is replaced only by a whole one, and only when
  // the user may write to it.
  if (auto moved = platform::replace_file(work, target); !moved) {
    remove_quietly(work);
    return error("변환 파일 이동 실패: " + moved.error());
  }
  // In place, the source is now the result and is not deleted. A failed delete is only reported as
  // progress and the conversion still succeeds.
  if (!in_place && !keep_source) {
    fs::remove(source, ec);
    if (ec)
      emit_progress(app,
                    progress_message(kStatusConverting,
                                     fmt::format("변환 완료 · 원본({})은 삭제 실패로 남아 있음: {}",
                                                 lossy_utf8(source.string()), ec.message()),
                                     99.9));
  }
  return Ok{};
}

Status convert_to_gif(App& app, const fs::path& source, std::uint32_t gif_fps,
                      std::uint32_t gif_width, const fs::path& ffmpeg, bool keep_source,
                      const fs::path& work_dir) {
  // The GIF conversion reports 99 percent from its start, with no further progress.
  emit_progress(app, progress_message(kStatusConverting, "GIF 변환 중 (ffmpeg)...", 99));
  ConversionNames names = conversion_names(source);
  const fs::path target = names.gif();
  const fs::path work = work_dir / target.filename();
  platform::Command cmd = new_tool_command(ffmpeg);
  cmd.args = {"-y",    "-i", source.string(), "-vf", gif_filter(gif_fps, gif_width),
              "-loop", "0",  work.string()};
  // Standard output is discarded; standard error is kept for the failure message.
  cmd.out = platform::Stdio::Null;
  auto out = platform::run(cmd);
  if (!out) return std::move(out).take_error();
  // An exit code of 0 alone is not trusted with the source: the GIF must be there.
  if (!out->status.success() || file_size_or_zero(work) == 0) {
    remove_quietly(work);
    return error(fmt::format("GIF 변환 실패: {}", last_line(lossy_utf8(out->err))));
  }
  // Rendered in the work folder, as the ProRes file is.
  if (auto moved = platform::replace_file(work, target); !moved) {
    remove_quietly(work);
    return error(fmt::format("GIF 변환 실패: {}", moved.error()));
  }
  // A failed delete of the source is ignored.
  if (!keep_source) remove_quietly(source);
  return Ok{};
}

}  // namespace kivo::media
