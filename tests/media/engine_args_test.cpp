/*
 * Checks build_download_args by comparing the whole argument list it returns for many
 * DownloadOptions against a list built here. Each expected list is a shared head, then an optional
 * format block, then a fixed tail. head holds the options every run shares, and only its -f
 * selector changes with the format. cat joins the pieces, and kMerge and kMp3 are the blocks that
 * follow the head for merged video and for MP3 extraction. Two smaller tests check the value that
 * follows --limit-rate and template_literal's handling of percent signs.
 */
#include "media/engine_args.h"

#include <gtest/gtest.h>

namespace kivo::media {
namespace {

using Args = std::vector<std::string>;

// Returns the 27 items every run starts with. Its print-file path, tool folder and work folder are
// the same literals WholeLists passes to build_download_args, so the lists only match if these
// stay in step with that call.
Args head(const std::string& selector) {
  return {"--newline",
          "--no-playlist",
          "--no-mtime",
          "--no-color",
          "--encoding",
          "utf-8",
          "--windows-filenames",
          "--hls-prefer-native",
          "--fragment-retries",
          "10",
          "--retries",
          "10",
          "--retry-sleep",
          "fragment:exp=1:8",
          "--print-to-file",
          "after_move:%(filepath)s",
          "/run/kivo-1000/trelq-fp-42-1700000000000.txt",
          "--ffmpeg-location",
          "/data/binaries",
          "-f",
          selector,
          "-o",
          "%(title)s.%(ext)s",
          "--paths",
          "temp:.kivo-work-0123456789abcdef",
          "--paths",
          "thumbnail:.kivo-work-0123456789abcdef"};
}

// Takes the first list by value and appends to that copy, so the shared constants are never
// changed; the order of the pieces matters because whole lists are compared.
Args cat(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Args kMerge{"--merge-output-format", "mp4"};
// The second print-file path, ending in -src, is the source path argument given to
// build_download_args, so MP3 runs report where the kept source file is.
const Args kMp3{"--extract-audio",
                "--audio-format",
                "mp3",
                "--audio-quality",
                "0",
                "--embed-thumbnail",
                "--add-metadata",
                "--keep-video",
                "--print-to-file",
                "post_process:%(filepath)s",
                "/run/kivo-1000/trelq-fp-42-1700000000000-src.txt"};
// Expected selector for both premiere-720 and gif, which both cap the height at 720 and add the
// merge block.
const std::string k720 = "bv*[height<=720]+ba/b[height<=720]/b";

TEST(EngineArgs, WholeLists) {
  struct Case {
    const char* name;
    DownloadOptions opts;
    Args expected;
  };
  // Starts each case from default options with the address set, then lets the case's lambda change
  // only the fields it tests.
  auto with = [](auto fill) {
    DownloadOptions o;
    o.url = "https://example.com/v";
    fill(o);
    return o;
  };
  const std::string url = "https://example.com/v";
  // An unknown or capitalised id ("MP3", "mp4") falls back to "best" with no merge block. MP3
  // drops subtitle options but keeps sponsor and chapter options. webm gets no merge block.
  const Case cases[] = {
      {"plain, empty id", with([](auto&) {}),
       cat(head("best"), {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"MP3 in capitals", with([](auto& o) { o.format_id = "MP3"; }),
       cat(head("best"), {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"mp4 without height", with([](auto& o) { o.format_id = "mp4"; }),
       cat(head("best"), {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      // The engine keeps what it extracts from and prints where that is: the job deletes it
      // only when it was not in the folder before.
      {"mp3", with([](auto& o) { o.format_id = "mp3"; }),
       cat(cat(head("bestaudio/best"), kMp3),
           {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"mp3 ignores subtitles", with([](auto& o) {
         o.format_id = "mp3";
         o.subtitles_enabled = true;
         o.subtitle_embed = true;
       }),
       cat(cat(head("bestaudio/best"), kMp3),
           {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"mp3 with sponsor segments and chapters", with([](auto& o) {
         o.format_id = "mp3";
         o.sponsorblock = true;
         o.split_chapters = true;
       }),
       cat(cat(head("bestaudio/best"), kMp3),
           {"--sponsorblock-remove", "sponsor,selfpromo,interaction,intro,outro,music_offtopic",
            "--split-chapters", "--paths", "chapter:.kivo-work-0123456789abcdef/chapters",
            "--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"webm, default languages", with([](auto& o) {
         o.format_id = "webm";
         o.subtitles_enabled = true;
       }),
       cat(head("bv*[ext=webm]+ba[ext=webm]/b[ext=webm]/b"),
           {"--write-subs", "--sub-langs", "ko,en", "--convert-subs", "srt",
            "--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"premiere twin of mp4", with([](auto& o) { o.format_id = "premiere-720"; }),
       cat(cat(head(k720), kMerge),
           {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"gif", with([](auto& o) { o.format_id = "gif"; }),
       cat(cat(head(k720), kMerge),
           {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"mp4-best", with([](auto& o) { o.format_id = "mp4-best"; }),
       cat(cat(head("bv*+ba/b"), kMerge),
           {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"premiere-2160", with([](auto& o) { o.format_id = "premiere-2160"; }),
       cat(cat(head("bv*[height<=2160]+ba/b[height<=2160]/b"), kMerge),
           {"--abort-on-unavailable-fragments", "--no-update", "--", url})},
      {"every option", with([](auto& o) {
         o.format_id = "mp4-1080";
         o.subtitles_enabled = true;
         o.subtitle_auto = true;
         // A single space is passed as the language list unchanged; the "ko,en" default in the
         // webm case appears only when no language list is set.
         o.subtitle_langs = " ";
         o.subtitle_embed = true;
         o.sponsorblock = true;
         // Spaces are trimmed and "M" is appended, so " 5 " becomes "5M".
         o.rate_limit = " 5 ";
         // The ideographic space is trimmed as well, leaving "chrome".
         o.cookies_browser = "\u3000chrome ";
         o.split_chapters = true;
         // The trailing no-break space is dropped and "*" is put in front, giving
         // "*00:01:00-00:02:30".
         o.download_section = "00:01:00-00:02:30\u00A0";
         // With this set, the expected tail has "--wait-for-video 0" in place of
         // --abort-on-unavailable-fragments.
         o.live_from_start = true;
       }),
       cat(cat(head("bv*[height<=1080]+ba/b[height<=1080]/b"), kMerge),
           {"--write-subs",
            "--write-auto-subs",
            "--sub-langs",
            " ",
            "--convert-subs",
            "srt",
            "--embed-subs",
            "--sponsorblock-remove",
            "sponsor,selfpromo,interaction,intro,outro,music_offtopic",
            "--limit-rate",
            "5M",
            "--cookies-from-browser",
            "chrome",
            "--split-chapters",
            "--paths",
            "chapter:.kivo-work-0123456789abcdef/chapters",
            "--download-sections",
            "*00:01:00-00:02:30",
            "--live-from-start",
            "--wait-for-video",
            "0",
            "--no-update",
            "--",
            url})},
      {"address that looks like an option", with([](auto& o) { o.url = "--exec=rm -rf ~"; }),
       cat(head("best"),
           {"--abort-on-unavailable-fragments", "--no-update", "--", "--exec=rm -rf ~"})},
      {"address with spaces, untrimmed", with([](auto& o) { o.url = " u "; }),
       cat(head("best"), {"--abort-on-unavailable-fragments", "--no-update", "--", " u "})},
      {"empty address", with([](auto& o) { o.url = ""; }),
       cat(head("best"), {"--abort-on-unavailable-fragments", "--no-update", "--", ""})},
  };
  // Every case uses the same paths, so head's literals match each expected list.
  for (const auto& c : cases)
    EXPECT_EQ(build_download_args(c.opts, "/run/kivo-1000/trelq-fp-42-1700000000000.txt",
                                  "/run/kivo-1000/trelq-fp-42-1700000000000-src.txt",
                                  "/data/binaries", kOutputTemplate, ".kivo-work-0123456789abcdef"),
              c.expected)
        << c.name;
}

TEST(EngineArgs, RateLimits) {
  struct Case {
    const char* given;
    const char* passed;  // nullptr: no --limit-rate
  };
  // "500K" and "1.5G" pass through unchanged, but "2m" is not read as a unit and becomes "2mM".
  // Input that is blank after trimming, ideographic spaces included, adds no flag.
  const Case cases[] = {{" 5 ", "5M"},    {"500K", "500K"}, {"1.5G", "1.5G"},        {"2m", "2mM"},
                        {"   ", nullptr}, {"", nullptr},    {"\u30003M\u3000", "3M"}};
  for (const auto& c : cases) {
    DownloadOptions o;
    o.rate_limit = c.given;
    Args a = build_download_args(o, "p", "s", "f", kOutputTemplate, "w");
    auto it = std::find(a.begin(), a.end(), "--limit-rate");
    if (!c.passed) {
      EXPECT_EQ(it, a.end()) << c.given;
    } else {
      // ASSERT ends the test if the flag is missing, so it + 1 is never read past the end.
      ASSERT_NE(it, a.end()) << c.given;
      EXPECT_EQ(*(it + 1), c.passed);
    }
  }
}

TEST(EngineArgs, TemplateLiteral) {
  // A lone % is doubled, so a%b becomes a%%b; a path with no % comes back unchanged.
  EXPECT_EQ(template_literal("/tmp/a%b/trelq-fp-1-2.txt"), "/tmp/a%%b/trelq-fp-1-2.txt");
  EXPECT_EQ(template_literal("/tmp/kivo-1000/x.txt"), "/tmp/kivo-1000/x.txt");
}

}  // namespace
}  // namespace kivo::media
