/*
 * Tests how the engine's standard output becomes download-progress events. parse_progress_line,
 * parse_completion_line and parse_item_line each read a single line. read_lines, read_tail and
 * LineTail split a descriptor's bytes into lines. read_ytdlp_stdout_progress joins them, sending
 * events to an app and carrying state across lines: item counters and a per-file percent that does
 * not fall. A writer thread feeding a pipe stands in for the engine process.
 */
#include "media/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "media/line_reader.h"
#include "support/fake_app.h"

namespace kivo::media {
namespace {

// The "~" size marker and the space after it are dropped, and a percent may end in a bare dot (5.
// reads as 5.0). A trailing "(frag 3/9)" is ignored, and no-break and ideographic spaces count as
// spaces. Text before the tag is allowed, and 142% passes through unclamped.
TEST(Progress, DownloadLines) {
  struct Case {
    const char* line;
    double percent;
    const char* total;
    const char* speed;
    const char* eta;
  };
  const Case cases[] = {
      {"[download]  42.5% of ~ 120.35MiB at 2.31MiB/s ETA 00:31", 42.5, "120.35MiB", "2.31MiB/s",
       "00:31"},
      {"[download]  42.5% of 120.35MiB at 2.31MiB/s ETA 00:31", 42.5, "120.35MiB", "2.31MiB/s",
       "00:31"},
      {"[download]  42.5% of ~120.35MiB at 2.31MiB/s ETA 00:31", 42.5, "120.35MiB", "2.31MiB/s",
       "00:31"},
      {"[download] 142.0% of 1.00KiB at 1.00KiB/s ETA Unknown", 142.0, "1.00KiB", "1.00KiB/s",
       "Unknown"},
      {"[download]   5.% of 9MiB at 1.5KiB/s ETA 00:01 (frag 3/9)", 5.0, "9MiB", "1.5KiB/s",
       "00:01"},
      {"noise [download]\u3000.5%\u00A0of 9MiB at 1KiB/s ETA 1:02:03", 0.5, "9MiB", "1KiB/s",
       "1:02:03"},
  };
  for (const auto& c : cases) {
    auto p = parse_progress_line(c.line);
    ASSERT_TRUE(p) << c.line;
    EXPECT_EQ(p->percent, c.percent) << c.line;
    EXPECT_EQ(p->total_size, c.total) << c.line;
    EXPECT_EQ(p->speed, c.speed) << c.line;
    EXPECT_EQ(p->eta, c.eta) << c.line;
    EXPECT_EQ(p->status, "downloading");
    EXPECT_EQ(p->message, "");
    EXPECT_EQ(p->current_part, 0u);
  }
}

// Each line lacks something the pattern needs: a completion line has "in" instead of ETA, "Unknown
// speed" is not a speed, and the percent must be one number. A line missing any field gives no
// event at all rather than a partial one.
TEST(Progress, LinesWithoutEvent) {
  for (const char* line : {
           "[download] 100% of 10.00MiB in 00:00:03 at 3.10MiB/s",
           "[download]  42.5% of 120.35MiB at Unknown speed ETA Unknown",
           "[download] ...% of 1MiB at 1MiB/s ETA 00:01",
           "[download] 1.2.3% of 1MiB at 1MiB/s ETA 00:01",
           // Digits of another script match the pattern but do not read as a number.
           "[download] \u0664\u0662% of 1MiB at 1MiB/s ETA 00:01",
           "[download] Destination: /tmp/x.mp4",
           "[info] Writing 'after_move:%(filepath)s' to: /tmp/p.txt",
           "",
       })
    EXPECT_FALSE(parse_progress_line(line)) << line;
}

// Each post-processing tag maps to a fixed status, message and percent just below 100, with no
// speed or size. In the second case, where two tags appear, the result is merging, so the Merger
// tag decides.
TEST(Progress, Markers) {
  struct Case {
    const char* line;
    const char* status;
    const char* message;
    double percent;
  };
  const Case cases[] = {
      {"[Merger] Merging formats into \"a.mp4\"", "merging", "영상+음원 병합 중...", 99},
      {"[Merger] x [Metadata] y", "merging", "영상+음원 병합 중...", 99},
      {"[Concat] Concatenating 2 files", "merging", "파트 합치는 중...", 99.5},
      {"[ExtractAudio] Destination: a.mp3", "converting", "오디오 추출 중...", 99},
      {"[EmbedThumbnail] ffmpeg: Adding thumbnail", "tagging", "메타데이터 입력 중...", 99.5},
      {"[Metadata] Adding metadata to \"a.mp4\"", "tagging", "메타데이터 입력 중...", 99.5},
      {"[FixupM3u8] Fixing MPEG-TS in MP4 container", "converting", "최종 처리 중...", 99.5},
      {"[FixupStretched] x", "converting", "최종 처리 중...", 99.5},
      {"[VideoConvertor] Converting", "converting", "최종 처리 중...", 99.5},
  };
  for (const auto& c : cases) {
    auto p = parse_progress_line(c.line);
    ASSERT_TRUE(p) << c.line;
    EXPECT_EQ(p->status, c.status);
    EXPECT_EQ(p->message, c.message);
    EXPECT_EQ(p->percent, c.percent);
    EXPECT_EQ(p->speed, "");
    EXPECT_EQ(p->total_size, "");
  }
}

// A total beyond 32 bits keeps the item number but becomes 0 instead of failing the line. Only the
// word "item" is read, not "video".
TEST(Progress, ItemLines) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(parse_item_line("[download] Downloading item 2 of 5"), (P{2, 5}));
  EXPECT_EQ(parse_item_line("[youtube:tab] Downloading item 1 of 99999999999"), (P{1, 0}));
  EXPECT_EQ(parse_item_line("[download] Downloading video 2 of 5"), std::nullopt);
}

// Writes `data` into a pipe from another thread and collects the lines read from it.
std::vector<std::string> lines_through_pipe(const std::string& data) {
  // The writer runs on its own thread so that the reader drains the pipe while data arrives;
  // closing the write end is what gives read_lines its end of input.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    size_t off = 0;
    // Odd-sized writes so that line ends fall across reads.
    while (off < data.size()) {
      size_t n = std::min<size_t>(3001, data.size() - off);
      EXPECT_EQ(::write(fds[1], data.data() + off, n), static_cast<ssize_t>(n));
      off += n;
    }
    ::close(fds[1]);
  });
  std::vector<std::string> lines;
  // read_lines returns only at end of input, so the writer can be joined after it.
  read_lines(fds[0], [&](std::string_view l) { lines.emplace_back(l); });
  writer.join();
  ::close(fds[0]);
  return lines;
}

TEST(LineReader, SplitsAcrossReads) {
  std::string long_line(20000, 'x');
  // "\r\n" and "\n" both end a line, while a lone "\r" stays inside the line: "b\rc\r\r\n" gives
  // "b\rc\r". The empty line is reported, and the unterminated "last" still comes out.
  auto lines = lines_through_pipe("a\r\n" + long_line + "\n\nb\rc\r\r\nlast");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], long_line);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "b\rc\r");
  EXPECT_EQ(lines[4], "last");
  // Empty input yields no lines at all, not one empty line.
  EXPECT_TRUE(lines_through_pipe("").empty());
}

TEST(LineReader, TailKeepsNewestLines) {
  std::string data;
  for (int i = 1; i <= 301; ++i) data += "line " + std::to_string(i) + "\r\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fds[1]);
  });
  std::string tail = read_tail(fds[0], 300);
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(tail.substr(0, 7), "line 2\n");
  EXPECT_EQ(tail.substr(tail.size() - 9), "\nline 301");
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 299);

  LineTail small(2);
  EXPECT_EQ(small.joined(), "");
  // An invalid UTF-8 byte becomes U+FFFD when joined, and a tail with nothing added joins to an
  // empty string.
  small.add("bad \xFF byte");
  EXPECT_EQ(small.joined(), "bad \uFFFD byte");
}

// Only "[download]" at the very start followed by exactly "100%" counts. The "of", "in" and "at"
// parts are each optional and fill their field or stay empty. A decimal 100.0% is left to
// parse_progress_line, and a percent of 99 or 1000 is rejected.
TEST(Progress, CompletionLines) {
  struct Case {
    const char* line;
    const char* total;  // nullptr: no event
    const char* speed;
  };
  const Case cases[] = {
      {"[download] 100% of   10.00MiB in 00:00:03 at 3.10MiB/s", "10.00MiB", "3.10MiB/s"},
      {"[download] 100% of  329.55KiB in 00:00:04 at 81.01KiB/s", "329.55KiB", "81.01KiB/s"},
      // Each part comes only when the engine knows it.
      {"[download] 100% of 1.20MiB in 00:00:00", "1.20MiB", ""},
      {"[download] 100% in 00:00:01 at 1.00KiB/s", "", "1.00KiB/s"},
      {"[download] 100%", "", ""},
      {"[download]\u00A0100%\u3000of 9MiB in 1:02:03 at 1KiB/s", "9MiB", "1KiB/s"},
      // A progress line, read as such; another tag; not the line's start; another percent.
      {"[download] 100.0% of 1MiB at 1MiB/s ETA 00:00", nullptr, nullptr},
      {"[hlsnative] 100% of 1MiB in 00:00:01 at 1MiB/s", nullptr, nullptr},
      {"x [download] 100% of 1MiB in 00:00:01 at 1MiB/s", nullptr, nullptr},
      {"[download] 1000% of 1MiB in 00:00:01", nullptr, nullptr},
      {"[download]  99% of 1MiB in 00:00:01", nullptr, nullptr},
      {"[download] 100%% of 1MiB", nullptr, nullptr},
      {"[download] Destination: 100% of.mp4", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto p = parse_completion_line(c.line);
    if (!c.total) {
      EXPECT_FALSE(p) << c.line;
      continue;
    }
    ASSERT_TRUE(p) << c.line;
    EXPECT_EQ(p->percent, 100) << c.line;
    EXPECT_EQ(p->total_size, c.total) << c.line;
    EXPECT_EQ(p->speed, c.speed) << c.line;
    EXPECT_EQ(p->eta, "") << c.line;
    EXPECT_EQ(p->status, "downloading");
    EXPECT_EQ(p->message, "");
  }
}

// The events `out` gives when the engine writes it to its standard output.
std::vector<OrderedJson> stdout_events(const std::string& out) {
  // Every emitted event must be named download-progress; the payloads are returned in the order
  // they were emitted.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    EXPECT_EQ(::write(fds[1], out.data(), out.size()), static_cast<ssize_t>(out.size()));
    ::close(fds[1]);
  });
  test::FakeApp app;
  read_ytdlp_stdout_progress(platform::UniqueFd(fds[0]), app);
  writer.join();
  for (auto& [name, payload] : app.events()) EXPECT_EQ(name, "download-progress");
  return app.payloads("download-progress");
}

// Within one file the percent shown never falls, and the engine's closing line takes it to 100;
// the next file, or the next item, starts again from its own percent.
TEST(Progress, PercentNeverFallsWithinAnItem) {
  struct Case {
    const char* what;
    std::string out;
    std::vector<double> percents;
  };
  // First case: 37.4 after 42.1 is held at 42.1, the closing line gives 100, and FixupM3u8 then
  // shows 99.5, so markers are not held up. Second case: a new Destination resets the floor, so 10
  // follows 100, 5.0 is held at 10, and the merge gives 99. Third case: each item line emits 0
  // before its own progress.
  const Case cases[] = {
      {"the current engine's HLS download, re-estimated at each fragment",
       "[hlsnative] Total fragments: 6\n"
       "[download] Destination: master.mp4\n"
       "[download]  42.1% of ~ 392.47KiB at   86.23KiB/s ETA 00:03 (frag 2/6)\n"
       "[download]  37.4% of ~ 441.36KiB at   86.23KiB/s ETA 00:03 (frag 3/6)\n"
       "[download]  50.6% of ~ 328.82KiB at   86.45KiB/s ETA 00:02 (frag 3/6)\n"
       "[download]  85.6% of ~ 385.00KiB at   90.38KiB/s ETA 00:01 (frag 6/6)\n"
       "[download] 100% of  329.55KiB in 00:00:04 at 81.01KiB/s\n"
       "[FixupM3u8] Fixing MPEG-TS in MP4 container of \"master.mp4\"\n",
       {42.1, 42.1, 50.6, 85.6, 100, 99.5}},
      {"video and audio, each its own file",
       "[download] Destination: a.f1.mp4\n"
       "[download]  60.0% of 1MiB at 1MiB/s ETA 00:01\n"
       "[download] 100% of 1MiB in 00:00:01 at 1MiB/s\n"
       "[download] Destination: a.f2.m4a\n"
       "[download]  10.0% of 1MiB at 1MiB/s ETA 00:01\n"
       "[download]   5.0% of 2MiB at 1MiB/s ETA 00:01\n"
       "[Merger] Merging formats into \"a.mp4\"\n",
       {60, 100, 10, 10, 99}},
      {"items of a page",
       "[download] Downloading item 1 of 2\n"
       "[download]  80.0% of 1MiB at 1MiB/s ETA 00:01\n"
       "[download] Downloading item 2 of 2\n"
       "[download]  20.0% of 1MiB at 1MiB/s ETA 00:01\n",
       {0, 80, 0, 20}},
  };
  for (const auto& c : cases) {
    std::vector<double> got;
    for (auto& p : stdout_events(c.out)) got.push_back(p["percent"]);
    EXPECT_EQ(got, c.percents) << c.what;
  }
  // A held percent keeps the engine's own speed, ETA and size texts.
  auto held = stdout_events(cases[0].out)[1];
  // The held event is the second one, from the 37.4% line, so these texts come from that line
  // rather than from the 42.1% one.
  EXPECT_EQ(held["speed"], "86.23KiB/s");
  EXPECT_EQ(held["eta"], "00:03");
  EXPECT_EQ(held["total_size"], "441.36KiB");
}

TEST(Progress, StdoutReaderCarriesItemCounters) {
  const std::string out =
      "[download] Downloading playlist: two\n"
      "[download]   1.0% of 1MiB at 1MiB/s ETA 00:01\n"
      "[download] Downloading item 2 of 5\n"
      "bad \xFF line\r\n"
      "[download]  50.0% of 1MiB at 1MiB/s ETA 00:01\r\n"
      "[Merger] Merging formats\n"
      "[download] Downloading item 3 of 99999999999\n"
      "[download] 100.0% of 1MiB at 1MiB/s ETA 00:00";
  // There are six events for eight lines: the playlist line and the invalid-UTF-8 line emit
  // nothing. The last line lacks a newline but still counts.
  auto events = stdout_events(out);
  ASSERT_EQ(events.size(), 6u);
  auto p = [&](size_t i) { return events[i]; };
  // Progress before any item line has current_part 0. The item line then emits its own 0% event,
  // whose message carries 2/5. Merging keeps current_part 2, and the overflowing total shows as 0
  // in both the message and total_parts.
  EXPECT_EQ(p(0)["current_part"], 0);
  EXPECT_EQ(
      dump_json(p(1)),
      R"({"percent":0.0,"speed":"","eta":"","total_size":"","status":"downloading","message":"파트 2/5 시작","current_part":2,"total_parts":5})");
  EXPECT_EQ(p(2)["percent"], 50.0);
  EXPECT_EQ(p(2)["total_parts"], 5);
  EXPECT_EQ(p(3)["status"], "merging");
  EXPECT_EQ(p(3)["current_part"], 2);
  EXPECT_EQ(p(4)["message"], "파트 3/0 시작");
  EXPECT_EQ(p(5)["total_parts"], 0);
  EXPECT_EQ(p(5)["current_part"], 3);
}

TEST(LineReader, ReadErrorKeepsWhatWasRead) {
  // A read error (here: reading a write-only descriptor) ends reading quietly.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The error yields an empty string instead of failing, and both ends are closed afterwards
  // because nothing else owns them.
  EXPECT_EQ(read_tail(fds[1], 300), "");
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace kivo::media
