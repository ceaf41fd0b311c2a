#include "media/engine_args.h"

#include <fmt/format.h>

#include "base/text.h"

namespace kivo::media {
namespace {

std::vector<std::string> mp4_merge() { return {"--merge-output-format", "mp4"}; }

std::string height_selector(std::string_view h) {
  std::string s(h);
  return "bv*[height<=" + s + "]+ba/b[height<=" + s + "]/b";
}

}  // namespace

FormatPreset format_selector_args(std::string_view id) {
  if (id == "mp3")
    return {"bestaudio/best",
            {"--extract-audio", "--audio-format", "mp3", "--audio-quality", "0",
             "--embed-thumbnail", "--add-metadata"},
            true};
  if (id == "webm") return {"bv*[ext=webm]+ba[ext=webm]/b[ext=webm]/b", {}};
  if (id == "gif") return {height_selector("720"), mp4_merge()};
  for (std::string_view h : {"480", "720", "1080", "1440", "2160"}) {
    if (id == "mp4-" + std::string(h) || id == "premiere-" + std::string(h))
      return {height_selector(h), mp4_merge()};
  }
  if (id == "mp4-best" || id == "premiere-best") return {"bv*+ba/b", mp4_merge()};
  return {"best", {}};
}

std::string template_literal(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

void add_address(std::vector<std::string>& args, std::string_view url) {
  args.emplace_back("--no-update");
  args.emplace_back("--");
  args.emplace_back(url);
}

void add_cookies_args(std::vector<std::string>& args, std::string_view cookies_browser) {
  if (auto browser = trim(cookies_browser); !browser.empty()) {
    args.push_back("--cookies-from-browser");
    args.emplace_back(browser);
  }
}

std::vector<std::string> build_download_args(const DownloadOptions& o, std::string_view print_file,
                                             std::string_view source_print_file,
                                             std::string_view ffmpeg_folder,
                                             std::string_view output_template,
                                             std::string_view work_folder) {
  FormatPreset preset = format_selector_args(o.format_id);
  std::vector<std::string> a{
      "--newline", "--no-playlist", "--no-mtime", "--no-color", "--encoding", "utf-8",
      "--windows-filenames", "--hls-prefer-native", "--fragment-retries", "10", "--retries", "10",
      "--retry-sleep", "fragment:exp=1:8", "--print-to-file", "after_move:%(filepath)s",
      std::string(print_file), "--ffmpeg-location", std::string(ffmpeg_folder), "-f",
      preset.selector, "-o", std::string(output_template), "--paths",
      fmt::format("temp:{}", work_folder),
      // The thumbnail is written only to be embedded; where its final
      // name would be, the engine first deletes a file of that name.
      "--paths", fmt::format("thumbnail:{}", work_folder)};
  a.insert(a.end(), preset.extra_args.begin(), preset.extra_args.end());
  if (preset.keeps_source) {
    // "post_process" prints before any post-processing: the file the audio comes from.
    for (std::string_view s : {"--keep-video", "--print-to-file", "post_process:%(filepath)s"})
      a.emplace_back(s);
    a.emplace_back(source_print_file);
  }

  if (o.subtitles_enabled && o.format_id != "mp3") {
    a.push_back("--write-subs");
    if (o.subtitle_auto) a.push_back("--write-auto-subs");
    a.push_back("--sub-langs");
    a.push_back(o.subtitle_langs.empty() ? std::string("ko,en") : o.subtitle_langs);
    a.push_back("--convert-subs");
    a.push_back("srt");
    if (o.subtitle_embed) a.push_back("--embed-subs");
  }
  if (o.sponsorblock) {
    a.push_back("--sponsorblock-remove");
    a.push_back("sponsor,selfpromo,interaction,intro,outro,music_offtopic");
  }
  if (auto rate = trim(o.rate_limit); !rate.empty()) {
    a.push_back("--limit-rate");
    char last = rate.back();
    a.push_back(last == 'G' || last == 'K' || last == 'M' ? std::string(rate)
                                                          : std::string(rate) + "M");
  }
  add_cookies_args(a, o.cookies_browser);
  if (o.split_chapters) {
    a.push_back("--split-chapters");
    // Split after the download, the chapters are written by ffmpeg straight under their final
    // names: in the work folder, a cut-short one never stands in the output folder.
    a.push_back("--paths");
    a.push_back(fmt::format("chapter:{}/{}", work_folder, kChapterFolder));
  }
  if (auto section = trim(o.download_section); !section.empty()) {
    a.push_back("--download-sections");
    a.push_back(fmt::format("*{}", section));
  }
  if (o.live_from_start) {
    a.push_back("--live-from-start");
    a.push_back("--wait-for-video");
    a.push_back("0");
  } else {
    // The engine skips a fragment it cannot get and calls the download done: a file with a
    // hole that claims the whole length. A live stream has moved on; anything else fails.
    a.push_back(std::string(kAbortOnHoles));
  }
  add_address(a, o.url);
  return a;
}

}  // namespace kivo::media
