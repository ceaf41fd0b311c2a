/*
 * Table tests for pure helpers of conversion and download, with no processes or files involved.
 * They cover how an ffmpeg "out_time=" line becomes a percent and a message, how output names and
 * the GIF filter are derived, how a probed duration is read, and how a print file is named and
 * read back for the result path. Every case stands alone, so cases can be added in any order.
 */
#include "media/convert.h"

#include <gtest/gtest.h>

#include "media/download.h"

namespace kivo::media {
namespace {

// Percent is out_time over duration, capped at 99.9: 300 s over 200 gives 99.9. The shown percent
// rounds half to even, so 2.5 gives 2 and 3.5 gives 4. With duration 0 the message shows the time
// instead, at percent 99.
TEST(Convert, ProresProgressLines) {
  struct Case {
    const char* line;
    double duration;
    double percent;
    const char* message;
  };
  const Case cases[] = {
      {"out_time=00:01:40.000000", 200, 50, "Premiere용 ProRes 변환 중 · 50%"},
      {"out_time=00:05:00.000000", 200, 99.9, "Premiere용 ProRes 변환 중 · 100%"},
      {"out_time=-00:00:00.023220", 200, 0.02322 / 200 * 100, "Premiere용 ProRes 변환 중 · 0%"},
      {"out_time=00:00:05.000000", 200, 2.5, "Premiere용 ProRes 변환 중 · 2%"},  // half to even
      {"out_time=00:00:07.000000", 200, 3.5, "Premiere용 ProRes 변환 중 · 4%"},
      {"out_time= 00:00:20 ", 123.456, 20 / 123.456 * 100, "Premiere용 ProRes 변환 중 · 16%"},
      {"out_time=01:02:03.500000", 0, 99, "Premiere용 ProRes 변환 중 · 01:02:03"},
      {"out_time=xx:01:03", 0, 99, "Premiere용 ProRes 변환 중 · 00:01:03"},
      // Found by fuzzing: "nan" read as a number made the percent not a number ("nan%").
      {"out_time=nan:00:00", 200, 0, "Premiere용 ProRes 변환 중 · 0%"},
      {"out_time=00:00:inf", 200, 0, "Premiere용 ProRes 변환 중 · 0%"},
      {"out_time=00:00:infinity", 0, 99, "Premiere용 ProRes 변환 중 · 00:00:00"},
      {"out_time=1e308:-1e308:00", 200, 0, "Premiere용 ProRes 변환 중 · 0%"},
      {"out_time=1e308:00:00", 200, 99.9, "Premiere용 ProRes 변환 중 · 100%"},
  };
  for (const auto& c : cases) {
    auto p = prores_progress_line(c.line, c.duration);
    ASSERT_TRUE(p) << c.line;
    EXPECT_DOUBLE_EQ(p->percent, c.percent) << c.line;
    EXPECT_EQ(p->message, c.message) << c.line;
    EXPECT_EQ(p->status, "converting");
  }
  // Refused: other keys, N/A, an empty value, too few or too many fields, and a space before the
  // key. Spaces around the value are accepted.
  for (const char* line : {"out_time_ms=100000", "out_time=N/A", "out_time=", "progress=continue",
                           "out_time=1:2", "out_time=1:2:3:4", " out_time=00:00:01"})
    EXPECT_FALSE(prores_progress_line(line, 200)) << line;
}

TEST(Convert, NamesFiltersAndDurations) {
  auto n = conversion_names("/v/My clip.f137.mp4");
  EXPECT_EQ(n.mov(), "/v/My clip.f137.mov");
  EXPECT_EQ(n.mov_part(), "/v/My clip.f137.mov.part");
  EXPECT_EQ(n.gif(), "/v/My clip.f137.gif");
  // A bare file name is given the current folder "./".
  EXPECT_EQ(conversion_names("bare.mp4").mov(), "./bare.mov");
  EXPECT_EQ(conversion_names("/v/noext").mov_part(), "/v/noext.mov.part");
  // A stem that is not valid UTF-8 falls back to "output".
  EXPECT_EQ(conversion_names("/v/\xFF.mp4").gif(), "/v/output.gif");

  // Zero rate and width fall back to 15 fps and 480 pixels.
  EXPECT_EQ(gif_filter(0, 0), "fps=15,scale=480:-1:flags=lanczos");
  EXPECT_EQ(gif_filter(24, 640), "fps=24,scale=640:-1:flags=lanczos");

  EXPECT_EQ(parse_probe_duration("123.456\n"), 123.456);
  EXPECT_EQ(parse_probe_duration("N/A\n"), std::nullopt);
  EXPECT_EQ(parse_probe_duration("0\n"), std::nullopt);
  EXPECT_EQ(parse_probe_duration(""), std::nullopt);
  EXPECT_EQ(parse_probe_duration("-3"), std::nullopt);
  for (const char* word : {"inf", "infinity", "nan", "1e400"})  // no decimal number of seconds
    EXPECT_EQ(parse_probe_duration(word), std::nullopt) << word;
}

TEST(DownloadHelpers, PrintFile) {
  EXPECT_EQ(print_file_name(4242, 1700000000123), "trelq-fp-4242-1700000000123.txt");
  // A negative time is written as 0.
  EXPECT_EQ(print_file_name(1, -5), "trelq-fp-1-0.txt");
  // The result is the last non-blank line, trimmed.
  EXPECT_EQ(result_path_from_print_file("/a.mp4\n\n  /b c.mp4  \n \n"), "/b c.mp4");
  // A full-width space counts as blank, and invalid UTF-8 gives no path.
  EXPECT_EQ(result_path_from_print_file("\u3000\n"), std::nullopt);
  EXPECT_EQ(result_path_from_print_file("/a\xFF.mp4\n"), std::nullopt);

  EXPECT_TRUE(engine_takes_path("/tmp/kivo-1000/trelq-fp-1-2.txt"));
  EXPECT_TRUE(engine_takes_path("/tmp/100%/kivo-1000/x.txt"));  // "%" is escaped instead
  for (const char* bad : {"/tmp/$USER/x.txt", "/tmp/a:b/x.txt", "/tmp/dots./x.txt",
                          "/tmp/sp /x.txt", "/tmp/q?/x.txt"})
    EXPECT_FALSE(engine_takes_path(bad)) << bad;
}

}  // namespace
}  // namespace kivo::media
