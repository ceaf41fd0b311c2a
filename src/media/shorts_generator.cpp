/*
 * Turns a video into vertical short clips. generate_shorts checks the tools and the output folder,
 * then asks the engine for the video's information. It picks clip ranges from that information, or
 * from the downloaded source's probed length when the information gives none. It downloads the
 * source into the temporary folder and renders each range with ffmpeg into a work folder, renaming
 * every whole clip into the output folder. The downloaded source is removed at the end, and also
 * when ffmpeg exits without a whole clip or a clip cannot be moved.
 */
#include "media/shorts_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "app/tools.h"
#include "base/json.h"
#include "base/numbers.h"
#include "base/text.h"
#include "media/convert.h"
#include "media/engine_args.h"
#include "media/job_tools.h"
#include "media/progress.h"
#include "media/shorts_source.h"
#include "media/video_info.h"
#include "media/work_folder.h"
#include "platform/files.h"

namespace kivo::media {
namespace fs = std::filesystem;
using platform::remove_quietly;
namespace {

constexpr std::size_t kMaxFileName = 255;
// Blur mode splits the frame in two. One copy is scaled to cover 1080x1920, cropped and blurred as
// the background. The other is scaled to fit inside that size and overlaid at the centre.
constexpr std::string_view kBlurGraph =
    "[0:v]split[bg][fg];[bg]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
    "gblur=sigma=20[bg];[fg]scale=1080:1920:force_original_aspect_ratio=decrease[fg];[bg][fg]"
    "overlay=(W-w)/"
    "2:(H-h)/2";
// Takes a full-height 9:16 slice from the centre of the frame (crop's default position) and scales
// it to 1080x1920.
constexpr std::string_view kCentreCrop = "crop=ih*9/16:ih,scale=1080:1920:flags=lanczos";

std::uintmax_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  // A missing or unreadable file counts as 0 bytes, which the render check treats as no clip.
  return ec ? 0 : n;
}

std::string title_of(const Json& info) {
  auto it = info.find("title");
  // A missing or non-string title falls back to "video".
  return it != info.end() && it->is_string() ? it->get<std::string>() : std::string("video");
}

void emit_shorts_progress(App& app, double percent, std::string_view status,
                          const std::string& message) {
  emit_progress(app, progress_message(status, message, percent));
}

void emit_selection(App& app, const Json& info, std::size_t n) {
  emit_shorts_progress(app, 2, kStatusDownloading,
                       has_heatmap(info)
                           ? fmt::format("유튜브 다시본 구간 데이터로 {}개 피크 선정", n)
                           : fmt::format("균등 분할로 {}개 구간 선정 (heatmap 없음)", n));
}

// The ranges worth rendering: "-t 0" (or less) would make ffmpeg copy the whole video.
std::vector<ClipRange> renderable(std::vector<ClipRange> ranges) {
  // The negated test also drops ranges whose length is NaN, not only zero or negative ones.
  std::erase_if(ranges, [](const ClipRange& r) { return !(r.end - r.start > 0); });
  return ranges;
}

Result<Json> query_info(const fs::path& engine, const ShortsOptions& o,
                        std::chrono::milliseconds limit) {
  platform::Command cmd = new_tool_command(engine);
  cmd.args = {"-j", "--no-warnings", "--no-playlist"};
  add_cookies_args(cmd.args, o.cookies_browser);
  add_address(cmd.args, o.url);
  auto out = platform::run(cmd, limit);
  if (!out) return std::move(out).take_error();
  if (out->timed_out) return error("영상 정보 가져오기 60초 초과");
  return info_document(*out);
}

}  // namespace

std::string sanitize_filename(std::string_view title) {
  std::string out(title);
  for (char& c : out)
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos || c == '\0') c = '_';
  return std::string(trim(out));
}

std::string clip_file_name(std::string_view safe_title, std::uint32_t number) {
  // The clip is rendered under its name followed by kClipPartSuffix: that name must fit too.
  const std::size_t room =
      kMaxFileName - std::string_view(" - Short 10.mp4").size() - kClipPartSuffix.size();
  std::string_view title = safe_title;
  if (title.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    title = trim(title.substr(0, cut));
  }
  return fmt::format("{} - Short {}.mp4", title, number);
}

std::string clip_path_text(const std::string& output_dir, const std::string& file_name) {
  fs::path p = output_dir.empty() ? fs::path(file_name) : fs::path(output_dir) / file_name;
  // A relative path gets "./" in front. An empty output_dir gives "./name".
  return p.is_relative() ? "./" + p.string() : p.string();
}

std::string time_label(double seconds) {
  std::uint64_t s = saturating_u64(seconds);
  // For example, 3725 seconds gives "01:02:05".
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::string seconds_text(double seconds) {
  if (seconds == 0) return "0";  // also for -0
  char buf[400];
  // Fixed notation never uses an exponent: 1e-7 gives "0.0000001". The 400-byte buffer holds the
  // largest doubles, which have 309 integer digits.
  auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

std::vector<std::string> clip_args(const ClipRange& range, const std::string& source,
                                   std::string_view crop_mode, const std::string& clip_path) {
  // -ss before -i seeks the input, and -t gives the length. The range 30 to 45 gives "-ss 30 -t
  // 15".
  std::vector<std::string> a{
      "-y", "-ss", seconds_text(range.start), "-t", seconds_text(range.end - range.start),
      "-i", source};
  // Any crop_mode other than "blur", the empty one included, gets the centre crop.
  if (crop_mode == "blur") {
    a.insert(a.end(), {"-filter_complex", std::string(kBlurGraph)});
  } else {
    a.insert(a.end(), {"-vf", std::string(kCentreCrop)});
  }
  a.insert(a.end(),
           {"-c:v", "libx264", "-preset", "fast", "-crf", "21", "-pix_fmt", "yuv420p", "-c:a",
            "aac", "-b:a", "128k", "-movflags", "+faststart", "-f", "mp4", clip_path});
  return a;
}

std::uint32_t clamp_shorts_count(std::uint32_t count) {
  // For example, 0 becomes 1 and 25 becomes 10.
  return std::clamp<std::uint32_t>(count, 1, 10);
}
std::uint32_t clamp_clip_duration(std::uint32_t seconds) {
  // For example, 0 becomes 5 and 600 becomes 120.
  return std::clamp<std::uint32_t>(seconds, 5, 120);
}

Result<std::string> generate_shorts(App& app, const ShortsOptions& o, const ShortsLimits& limits) {
  // The engine runs in the temporary folder: every path it is given is absolute.
  auto tools = resolve_job_tools(app);
  if (!tools) return std::move(tools).take_error();
  const fs::path& engine_path = tools->engine;
  const fs::path& ffmpeg_path = tools->ffmpeg;
  const fs::path& ffmpeg_folder = tools->ffmpeg_folder;
  // Made only later, once the clips are chosen, but refused before any tool runs.
  if (auto usable = check_output_folder(o.output_dir); !usable)
    return std::move(usable).take_error();

  emit_shorts_progress(app, 0, kStatusDownloading, "영상 정보 분석 중...");

  auto info = query_info(engine_path, o, limits.info);
  if (!info) return std::move(info).take_error();

  const std::string safe_title = sanitize_filename(title_of(*info));
  const double duration = info_duration(*info);
  const std::uint32_t count = clamp_shorts_count(o.shorts_count);
  const std::uint32_t length = clamp_clip_duration(o.clip_duration);

  // Without a known length every range would be empty: the selection waits for the source,
  // whose own length is then measured.
  const bool deferred = !(duration > 0);
  std::vector<ClipRange> ranges;
  if (!deferred) {
    ranges = renderable(select_clips(*info, count, length));
    // This can fail before anything is downloaded, when the known length still yields no
    // renderable range.
    if (ranges.empty()) return error(std::string(kUnknownLength));
    emit_selection(app, *info, ranges.size());
  }

  // As a download would: ffmpeg makes no folder, and finding out after the source download
  // would waste it.
  if (auto made = prepare_output_folder(o.output_dir); !made) return std::move(made).take_error();
  // The clips are rendered there and renamed into the output folder once whole.
  auto work = WorkFolder::claim(app, fs::path(o.output_dir).lexically_normal(),
                                Json::array({"shorts", o.url, o.output_dir, o.shorts_count,
                                             o.clip_duration, o.crop_mode, o.cookies_browser}));
  if (!work) return std::move(work).take_error();

  auto temp = app.temp_dir();
  if (!temp) return std::move(temp).take_error();
  const fs::path temp_dir = absolute_or_same(*temp);
  auto source = download_shorts_source(app, temp_dir, engine_path, ffmpeg_folder, o.url,
                                       o.cookies_browser, duration, limits.source);
  if (!source) return std::move(source).take_error();

  if (deferred) {
    // The source's own length, for a video whose information gave none.
    auto measured = probe_duration(ffmpeg_folder, source->text, limits.info);
    // A failed probe leaves ranges empty, so the source is removed and the same unknown-length
    // error is returned.
    if (measured) {
      Json probed = *info;
      probed["duration"] = *measured;
      ranges = renderable(select_clips(probed, count, length));
    }
    if (ranges.empty()) {
      remove_own_source_files(temp_dir);
      return error(std::string(kUnknownLength));
    }
    emit_selection(app, *info, ranges.size());
  }

  const std::size_t n = ranges.size();
  // Clips share the range from 50 to 100. With 4 clips each gets 12.5: clip 2 starts at
  // 1*12.5+50+1 = 63.5 and ends at 50+2*12.5 = 75.
  const double clip_share = 50.0 / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ClipRange& r = ranges[i];
    emit_shorts_progress(app, (static_cast<double>(i) * clip_share + 50) + 1, kStatusConverting,
                         fmt::format("쇼츠 {}/{} 변환 중 ({}~{})", i + 1, n, time_label(r.start),
                                     time_label(r.end)));
    // Rendered in the work folder and renamed once whole: a failed render never leaves a broken
    // clip under its name, nor replaces an earlier one.
    const std::string name = clip_file_name(safe_title, static_cast<std::uint32_t>(i + 1));
    const fs::path clip = clip_path_text(o.output_dir, name);
    const fs::path part = work->path() / (name + std::string(kClipPartSuffix));
    // Clears a leftover from an earlier render so the size check below sees only this run's
    // output.
    remove_quietly(part);
    platform::Command cmd = new_tool_command(ffmpeg_path);
    cmd.args = clip_args(r, source->text, o.crop_mode, part.string());
    auto out = platform::run(cmd, limits.clip);
    const bool whole =
        out && !out->timed_out && out->status.success() && file_size_or_zero(part) > 0;
    // The partial file goes before any of the returns below.
    if (!whole) remove_quietly(part);
    if (!out) return std::move(out).take_error();
    if (out->timed_out) return error(fmt::format("쇼츠 {}/{} ffmpeg 변환 5분 초과", i + 1, n));
    if (!whole) {
      remove_own_source_files(temp_dir);
      return error(
          fmt::format("쇼츠 {}/{} 변환 실패: {}", i + 1, n, last_line(lossy_utf8(out->err))));
    }
    // An earlier clip the user made read-only stays.
    if (auto moved = platform::replace_file(part, clip); !moved) {
      remove_quietly(part);
      remove_own_source_files(temp_dir);
      return error(fmt::format("쇼츠 {}/{} 파일 이동 실패: {}", i + 1, n, moved.error()));
    }
    emit_shorts_progress(app, 50 + static_cast<double>(i + 1) * clip_share, kStatusConverting,
                         fmt::format("쇼츠 {}/{} 완료", i + 1, n));
  }

  // The source is kept until every clip is rendered and moved, because each render reads it.
  remove_own_source_files(temp_dir);
  emit_shorts_progress(app, 100, kStatusFinished, fmt::format("✨ 쇼츠 {}개 생성 완료!", n));
  // The result is the count text, for example "3개 생성", which the command returns as JSON.
  return fmt::format("{}개 생성", n);
}

}  // namespace kivo::media
