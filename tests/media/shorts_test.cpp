// The shorts generator's pure parts: names, figures, argument lists and event texts.
#include <gtest/gtest.h>

#include "base/json.h"
#include "media/shorts_generator.h"
#include "media/shorts_source.h"

namespace kivo::media {
namespace {

// Each name is checked against owner 12. Only the exact stem kivoshorts_src_12 plus one finished
// extension counts. A different number (123 or 1) fails, as do a partial or intermediate suffix
// (.part, .ytdl, .f137.mp4, .temp.mp4), an empty extension, a trailing space and an extra leading
// character.
TEST(ShortsSource, FinishedSourceNames) {
  struct Case {
    const char* name;
    bool finished;
  };
  const Case cases[] = {
      {"kivoshorts_src_12.mp4", true},
      {"kivoshorts_src_12.mkv", true},  // another extension than the planned one
      {"kivoshorts_src_12.webm", true},
      {"kivoshorts_src_123.mp4", false},  // another process's
      {"kivoshorts_src_1.mp4", false},
      {"kivoshorts_src_12.mp4.part", false},
      {"kivoshorts_src_12.mp4.ytdl", false},
      {"kivoshorts_src_12.part", false},
      {"kivoshorts_src_12.ytdl", false},
      {"kivoshorts_src_12.f137.mp4", false},
      {"kivoshorts_src_12.temp.mp4", false},
      {"kivoshorts_src_12.", false},
      {"kivoshorts_src_12", false},
      {"kivoshorts_src_12.mp4 ", false},
      {"xkivoshorts_src_12.mp4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_finished_source_name(c.name, 12), c.finished) << c.name;
  EXPECT_EQ(shorts_source_name(12), "kivoshorts_src_12.mp4");
}

// The owner is the run of digits right after the prefix, ended by a dot or the end of the name, so
// .f1.mp4.part still maps to 123. 4294967295 is the largest value accepted, and one more gives
// nullopt. A non-digit after the number, no digits at all, or another prefix also give nullopt.
TEST(ShortsSource, OwnerOfAName) {
  EXPECT_EQ(source_owner("kivoshorts_src_123.mp4"), 123u);
  EXPECT_EQ(source_owner("kivoshorts_src_123.f1.mp4.part"), 123u);
  EXPECT_EQ(source_owner("kivoshorts_src_4294967295"), 4294967295u);
  EXPECT_EQ(source_owner("kivoshorts_src_4294967296.mp4"), std::nullopt);
  EXPECT_EQ(source_owner("kivoshorts_src_12x.mp4"), std::nullopt);
  EXPECT_EQ(source_owner("kivoshorts_src_.mp4"), std::nullopt);
  EXPECT_EQ(source_owner("other_123.mp4"), std::nullopt);
}

// The limits fit 600 + duration / 2 with a floor of 900: 754 gives 600 + 377 = 977, 3600 gives
// 2400, and 0, negative and 1 second stay at 900. The message floors the minutes (754 s is 12.57,
// shown as 12). Its size estimate fits 25 MB a minute with at least 1: 12.57 × 25 ≈ 314.
TEST(ShortsSource, LimitAndFirstEventGrowWithTheVideo) {
  struct Case {
    double duration;
    std::uint64_t limit;
    const char* message;
  };
  const Case cases[] = {
      {0, 900, "원본 720p 다운로드 (0분 영상, 예상 ~1MB)"},
      {-30, 900, "원본 720p 다운로드 (0분 영상, 예상 ~1MB)"},
      {1, 900, "원본 720p 다운로드 (0분 영상, 예상 ~1MB)"},
      {754, 977, "원본 720p 다운로드 (12분 영상, 예상 ~314MB)"},
      {3600, 2400, "원본 720p 다운로드 (60분 영상, 예상 ~1500MB)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_time_limit_seconds(c.duration), c.limit) << c.duration;
    DownloadProgress e = source_start_event(c.duration);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.percent, 3);
    EXPECT_EQ(e.status, "downloading");
  }
  // Absurd lengths saturate instead of overflowing.
  EXPECT_GT(source_time_limit_seconds(1e300), 900u);
}

// A download line's percent p maps to 5 + 0.45 × p, so 12.3% gives 10.535 and 100% gives 50. 250%
// is capped at 50 while its message still shows 250.0%. The merge marker reports 49 with status
// merging. Other post-processing markers count as 99.5% (49.775) or 99.0% (49.55), and their
// messages carry no speed or ETA.
TEST(ShortsSource, ProgressLinesMapIntoTheirShare) {
  struct Case {
    const char* line;
    double percent;
    const char* status;
    const char* message;
  };
  const Case cases[] = {
      {"[download]   0.0% of ~ 10.00MiB at 1.00MiB/s ETA 00:10", 5, "downloading",
       "원본 다운로드 · 0.0% · 1.00MiB/s · 00:10 남음"},
      {"[download]  12.3% of 10.00MiB at  2.31MiB/s ETA 00:31", 10.535, "downloading",
       "원본 다운로드 · 12.3% · 2.31MiB/s · 00:31 남음"},
      {"[download] 100.0% of 10.00MiB at 3.10MiB/s ETA 00:00", 50, "downloading",
       "원본 다운로드 · 100.0% · 3.10MiB/s · 00:00 남음"},
      {"[download] 250% of 10.00MiB at 3.10MiB/s ETA 00:00", 50, "downloading",
       "원본 다운로드 · 250.0% · 3.10MiB/s · 00:00 남음"},
      {"[Merger] Merging formats into \"kivoshorts_src_1.mp4\"", 49, "merging",
       "원본 영상+음원 병합 중..."},
      // The engine's other post-processing markers keep the status of a download.
      {"[Metadata] Adding metadata", 49.775, "downloading", "원본 다운로드 · 99.5%"},
      {"[ExtractAudio] x", 49.55, "downloading", "원본 다운로드 · 99.0%"},
  };
  for (const auto& c : cases) {
    auto e = source_progress_event(c.line);
    ASSERT_TRUE(e) << c.line;
    EXPECT_DOUBLE_EQ(e->percent, c.percent) << c.line;
    EXPECT_EQ(e->status, c.status) << c.line;
    EXPECT_EQ(e->message, c.message) << c.line;
  }
  // The ~ marking an estimated size is dropped from total_size; speed and ETA are kept as the
  // engine wrote them.
  auto e = source_progress_event("[download]  12.3% of ~ 10.00MiB at  2.31MiB/s ETA 00:31");
  EXPECT_EQ(e->speed, "2.31MiB/s");
  EXPECT_EQ(e->eta, "00:31");
  EXPECT_EQ(e->total_size, "10.00MiB");
  // A finished summary line, with elapsed time instead of an ETA, gives no event, and so does a
  // line from another stage.
  EXPECT_FALSE(source_progress_event("[download] 100% of 10.00MiB in 00:00:03 at 3.10MiB/s"));
  EXPECT_FALSE(source_progress_event("[generic] Extracting URL"));

  // Through the run's item, a file's percent, and the one its message says, never fall; the
  // speed and ETA stay the engine's.
  ItemPercent item;
  // Destination lines give no event; they start a new file for the ItemPercent. Within a file the
  // percent holds at its highest: 37% after 42% keeps 23.9 (5 + 0.45 × 42) and the 42.0% text, but
  // takes the new speed and ETA. The next file starts afresh, so its 10% gives 9.5, below 23.9.
  const Case held[] = {
      {"[download] Destination: kivoshorts_src_1.f1.mp4", 0, nullptr, nullptr},
      {"[download]  42.0% of ~ 1.00MiB at 1.00MiB/s ETA 00:03 (frag 2/6)", 23.9, "downloading",
       "원본 다운로드 · 42.0% · 1.00MiB/s · 00:03 남음"},
      {"[download]  37.0% of ~ 1.20MiB at 2.00MiB/s ETA 00:04 (frag 3/6)", 23.9, "downloading",
       "원본 다운로드 · 42.0% · 2.00MiB/s · 00:04 남음"},
      {"[download] Destination: kivoshorts_src_1.f2.m4a", 0, nullptr, nullptr},
      {"[download]  10.0% of 1.00MiB at 1.00MiB/s ETA 00:01", 9.5, "downloading",
       "원본 다운로드 · 10.0% · 1.00MiB/s · 00:01 남음"},
  };
  for (const auto& c : held) {
    auto e = source_progress_event(c.line, &item);
    ASSERT_EQ(e.has_value(), c.status != nullptr) << c.line;
    if (!e) continue;
    EXPECT_DOUBLE_EQ(e->percent, c.percent) << c.line;
    EXPECT_EQ(e->message, c.message) << c.line;
  }
}

// head is the prefix shared by both calls: the first argument becomes the tool location and the
// second the -o output. The format chain asks for at most 720p, preferring https streams first.
TEST(ShortsSource, EngineArguments) {
  std::vector<std::string> head{
      "--no-playlist",
      "--newline",
      "--no-color",
      "--no-mtime",
      "--encoding",
      "utf-8",
      "--windows-filenames",
      "--ffmpeg-location",
      "/tools",
      "--extractor-args",
      "youtube:player_client=web_safari,web,mweb,android_vr",
      "-f",
      "bv*[height<=720][protocol^=https]+ba[protocol^=https]/b[height<=720][protocol^=https]/"
      "bv*[height<=720]+ba/b[height<=720]/b",
      "--merge-output-format",
      "mp4",
      "-o",
      "kivoshorts_src_7.mp4"};
  // A whitespace-only browser name adds no cookie option. The URL follows --, so text starting
  // with a dash is not read as an option, and it is passed untrimmed. A real browser name is
  // trimmed, U+3000 included, and placed before the fragment and update flags.
  auto plain = head;
  plain.insert(plain.end(), {"--abort-on-unavailable-fragments", "--no-update", "--", " -u "});
  EXPECT_EQ(shorts_source_args("/tools", "kivoshorts_src_7.mp4", " \t", " -u "), plain);
  auto cookies = head;
  cookies.insert(cookies.end(), {"--cookies-from-browser", "chrome",
                                 "--abort-on-unavailable-fragments", "--no-update", "--", "u"});
  EXPECT_EQ(shorts_source_args("/tools", "kivoshorts_src_7.mp4", " chrome\u3000", "u"), cookies);
}

TEST(ShortsGenerator, SafeTitlesAndClipNames) {
  EXPECT_EQ(sanitize_filename("A/B: C?"), "A_B_ C_");
  EXPECT_EQ(sanitize_filename("\\/:*?\"<>|"), "_________");
  EXPECT_EQ(sanitize_filename("  \u3000제목\t"), "제목");
  EXPECT_EQ(sanitize_filename(" \u00a0 "), "");
  EXPECT_EQ(sanitize_filename(std::string("a\0b", 3)), "a_b");
  EXPECT_EQ(clip_file_name("A_B_ C_", 1), "A_B_ C_ - Short 1.mp4");
  EXPECT_EQ(clip_file_name("", 2), " - Short 2.mp4");

  // A long Korean title (3 bytes a character) is cut on a character boundary.
  std::string title;
  for (int i = 0; i < 120; ++i) title += "가";
  // The title part is capped at 235 bytes and moved back to a character boundary. 120 characters
  // are 360 bytes, and byte 235 is the first byte of the 79th character, so 234 bytes remain; with
  // the 15-byte " - Short 10.mp4" that makes 249.
  std::string name = clip_file_name(title, 10);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(lossy_utf8(name), name);
  EXPECT_EQ(name, title.substr(0, 234) + " - Short 10.mp4");  // 235 falls inside a character
  // With one ASCII byte in front, 235 bytes end exactly on a boundary (1 + 78 × 3), so nothing
  // more is dropped.
  std::string odd = "a" + title;
  EXPECT_EQ(clip_file_name(odd, 1), odd.substr(0, 235) + " - Short 1.mp4");
  // ASCII keeps all 235 bytes: plus 14 for " - Short 3.mp4" that is 249, and with clip 10 the name
  // is 250 bytes before kClipPartSuffix.
  EXPECT_EQ(clip_file_name(std::string(300, 'x'), 3).size(), 249u);
  // The name the clip is rendered under fits as well, for every clip number.
  for (std::uint32_t n = 1; n <= 10; ++n)
    EXPECT_LE((clip_file_name(std::string(300, 'x'), n) + std::string(kClipPartSuffix)).size(),
              255u)
        << n;
}

// A relative or empty folder gets a ./ prefix so a leading dash is not taken as an option. An
// absolute folder is used as is, without doubling a trailing slash.
TEST(ShortsGenerator, ClipPathsNeverReadAsOptions) {
  EXPECT_EQ(clip_path_text("", "-x - Short 1.mp4"), "./-x - Short 1.mp4");
  EXPECT_EQ(clip_path_text("out", "t - Short 1.mp4"), "./out/t - Short 1.mp4");
  EXPECT_EQ(clip_path_text("/home/u/영상", "t - Short 1.mp4"), "/home/u/영상/t - Short 1.mp4");
  EXPECT_EQ(clip_path_text("/home/u/", "t - Short 1.mp4"), "/home/u/t - Short 1.mp4");
}

// time_label drops the fraction (3725.9 is 1 h 2 min 5 s), shows negatives as zero and lets hours
// pass 99. seconds_text writes the shortest decimal that reads back to the same double, never in
// exponent form, and shows -0 as 0.
TEST(ShortsGenerator, NumbersAndLabels) {
  const std::pair<double, const char*> labels[] = {{3725.9, "01:02:05"}, {360000, "100:00:00"},
                                                   {-3, "00:00:00"},     {12.5, "00:00:12"},
                                                   {42.5, "00:00:42"},   {0, "00:00:00"}};
  for (auto [v, text] : labels) EXPECT_EQ(time_label(v), text) << v;
  const std::pair<double, const char*> numbers[] = {{30, "30"},
                                                    {83.5, "83.5"},
                                                    {0, "0"},
                                                    {-0.0, "0"},
                                                    {12.5, "12.5"},
                                                    {3.75, "3.75"},
                                                    {0.1, "0.1"},
                                                    {1e21, "1000000000000000000000"},
                                                    {1e-7, "0.0000001"},
                                                    {10.0 / 3, "3.3333333333333335"}};
  for (auto [v, text] : numbers) EXPECT_EQ(seconds_text(v), text) << v;
}

// The range 12.5–42.5 becomes -ss 12.5 and -t 30, a length rather than an end. Only the exact text
// blur picks the filter that fills 1080×1920 with a blurred copy and centres the fitted frame on
// it. Any other mode, Blur, a trailing space and empty included, gets the 9:16 centre crop. Both
// share the encoding tail and output path.
TEST(ShortsGenerator, ClipArgumentsByCropMode) {
  const std::vector<std::string> tail{
      "-c:v", "libx264", "-preset", "fast",      "-crf",       "21", "-pix_fmt", "yuv420p", "-c:a",
      "aac",  "-b:a",    "128k",    "-movflags", "+faststart", "-f", "mp4",      "/o/c.mp4"};
  std::vector<std::string> blur{
      "-y",
      "-ss",
      "12.5",
      "-t",
      "30",
      "-i",
      "/t/s.mp4",
      "-filter_complex",
      "[0:v]split[bg][fg];[bg]scale=1080:1920:force_original_aspect_ratio=increase,"
      "crop=1080:1920,gblur=sigma=20[bg];[fg]scale=1080:1920:force_original_aspect_"
      "ratio=decrease[fg];[bg][fg]overlay=(W-w)/2:(H-h)/2"};
  blur.insert(blur.end(), tail.begin(), tail.end());
  std::vector<std::string> centre{
      "-y",       "-ss", "12.5",
      "-t",       "30",  "-i",
      "/t/s.mp4", "-vf", "crop=ih*9/16:ih,scale=1080:1920:flags=lanczos"};
  centre.insert(centre.end(), tail.begin(), tail.end());
  const ClipRange r{12.5, 42.5};
  EXPECT_EQ(clip_args(r, "/t/s.mp4", "blur", "/o/c.mp4"), blur);
  for (const char* mode : {"center", "Blur", "", "blur "})
    EXPECT_EQ(clip_args(r, "/t/s.mp4", mode, "/o/c.mp4"), centre);
}

// The count is held to 1..10 and the clip length to 5..120 seconds.
TEST(ShortsGenerator, Clamps) {
  EXPECT_EQ(clamp_shorts_count(0), 1u);
  EXPECT_EQ(clamp_shorts_count(3), 3u);
  EXPECT_EQ(clamp_shorts_count(25), 10u);
  EXPECT_EQ(clamp_clip_duration(0), 5u);
  EXPECT_EQ(clamp_clip_duration(30), 30u);
  EXPECT_EQ(clamp_clip_duration(200), 120u);
}

}  // namespace
}  // namespace kivo::media
