// Taking ffmpeg and ffprobe out of real tar.xz archives.
#include "provision/extract.h"

#include <gtest/gtest.h>

#include <chrono>

#include "archives.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "tool_folder.h"

namespace kivo::provision {
namespace {

using test::ArchiveBuilder;
using test::FakeApp;
using test::mode_of;
using test::names_in;
using test::TempDir;

// A linear congruential sequence from a fixed seed, keeping the high byte of each step, so the
// bytes are the same on every run and pseudo-random enough that the archive stays large.
std::string filler_bytes(size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (auto& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  return s;
}

// The archive sits beside a tools folder that SetUp creates. extract() uses the default clock.
struct ExtractFixture : ::testing::Test {
  TempDir dir;
  FakeApp app;
  std::filesystem::path archive = dir / "ffmpeg.tar.xz.tmp";
  std::filesystem::path tools = dir / "binaries";
  void SetUp() override { std::filesystem::create_directories(tools); }
  Status extract() { return extract_ffmpeg_archive(app, archive, tools); }
};

TEST_F(ExtractFixture, WritesExactlyTheTwoProgramsFromDeepInTheArchive) {
  // Only the two programs land in the tools folder, whatever else the build holds, and both are
  // made executable with mode 0755.
  test::ffmpeg_build("#!/bin/sh\necho ffmpeg\n", "#!/bin/sh\necho ffprobe\n", 300)
      .write_tar_xz(archive);
  ASSERT_TRUE(extract());
  EXPECT_EQ(names_in(tools), (std::vector<std::string>{"ffmpeg", "ffprobe"}));
  EXPECT_EQ(test::read_file(tools / "ffmpeg"), "#!/bin/sh\necho ffmpeg\n");
  EXPECT_EQ(test::read_file(tools / "ffprobe"), "#!/bin/sh\necho ffprobe\n");
  EXPECT_EQ(mode_of(tools / "ffmpeg"), 0755u);
  EXPECT_EQ(mode_of(tools / "ffprobe"), 0755u);
}

TEST_F(ExtractFixture, RealProgramStillRunsAfterExtraction) {
  // A real binary still runs after extraction, so its bytes and its mode come through intact.
  ArchiveBuilder()
      .copy(std::string(test::kBuildFolder) + "/bin/ffprobe", "/usr/bin/ffprobe")
      .write_tar_xz(archive);
  ASSERT_TRUE(extract());
  auto r = test::run_shell("'" + (tools / "ffprobe").string() + "' -version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("ffprobe version", 0), 0u) << r.out;
}

TEST_F(ExtractFixture, TopLevelFfmpegAloneIsNoFailure) {
  // An archive holding only ffmpeg, at its top level, still succeeds without ffprobe.
  ArchiveBuilder().file("ffmpeg", "only").write_tar_xz(archive);
  ASSERT_TRUE(extract());
  EXPECT_EQ(names_in(tools), std::vector<std::string>{"ffmpeg"});
}

TEST_F(ExtractFixture, LinksAndFoldersNeverBecomeTools) {
  std::string top = test::kBuildFolder;
  // A symlink, a hardlink and a folder carry tool names, yet nothing is written and extraction
  // still succeeds; only regular files become tools.
  ArchiveBuilder()
      .file(top + "/real/ffmpeg-data", "data")
      .symlink(top + "/bin/ffmpeg", "/etc/passwd")
      .hardlink(top + "/bin/ffprobe", top + "/real/ffmpeg-data")
      .folder(top + "/share/ffmpeg")
      .write_tar_xz(archive);
  ASSERT_TRUE(extract());
  EXPECT_TRUE(names_in(tools).empty());
}

TEST_F(ExtractFixture, LastMatchingEntryWins) {
  // Both entries match, and the later one overwrites the earlier.
  ArchiveBuilder()
      .file("a/bin/ffmpeg", "first")
      .file("b/bin/ffmpeg", "second")
      .write_tar_xz(archive);
  ASSERT_TRUE(extract());
  EXPECT_EQ(test::read_file(tools / "ffmpeg"), "second");
}

TEST_F(ExtractFixture, TruncatedArchiveLeavesNoToolUnderItsName) {
  // 3 MiB and 1 MiB of filler, cut to a third of the archive. Extraction fails, and no partly
  // written tool is left under any name.
  test::ffmpeg_build(filler_bytes(3 << 20), filler_bytes(1 << 20), 5).write_tar_xz(archive);
  std::string whole = test::read_file(archive);
  test::write_file(archive, whole.substr(0, whole.size() / 3));
  Status s = extract();
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().empty());
  EXPECT_TRUE(names_in(tools).empty()) << "a cut-off tool must not stand under any name";
}

TEST_F(ExtractFixture, DamagedEntryHeaderEndsTheRun) {
  // The header of an entry that selects nothing fails its checksum: the reader's text, even
  // though the programs after it are intact.
  auto tar = dir / "build.tar";
  test::ffmpeg_build("ffmpeg", "ffprobe", 3).write_tar_xz(archive);
  ASSERT_EQ(test::run_shell("xz -dc '" + archive.string() + "' > '" + tar.string() + "'").code, 0);
  std::string bytes = test::read_file(tar);
  size_t header = bytes.find(std::string(test::kBuildFolder) + "/doc/page1.html");
  ASSERT_NE(header, std::string::npos);
  bytes[header + 100] ^= 1;  // the mode field
  test::write_file(tar, bytes);
  ASSERT_EQ(test::run_shell("xz -c '" + tar.string() + "' > '" + archive.string() + "'").code, 0);
  Status s = extract();
  ASSERT_FALSE(s);
  // The error is the archive reader's text, and no tool is written even though the programs
  // themselves are intact.
  EXPECT_EQ(s.error(), "Damaged tar archive");
  EXPECT_TRUE(names_in(tools).empty());
}

TEST_F(ExtractFixture, NotAnArchiveFailsBeforeAnyEvent) {
  // A page saved in place of an archive is rejected before any event, and a missing file gives the
  // system's text.
  test::write_file(archive, "<!DOCTYPE html><html><body>Not Found</body></html>");
  Status s = extract();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Unrecognized archive format");
  EXPECT_TRUE(app.events().empty());
  Status missing = extract_ffmpeg_archive(app, dir / "absent", tools);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST_F(ExtractFixture, PercentStaysBelow100AndCountsOnlyTheTools) {
  using namespace std::chrono_literals;
  // Each clock reading advances 60 ms, so every buffer written sends an event.
  auto now = std::chrono::steady_clock::time_point{};
  // The injected clock advances 60 ms on every reading.
  auto clock = [&] { return now += 60ms; };
  test::ffmpeg_build(filler_bytes(300000), filler_bytes(100000), 3).write_tar_xz(archive);
  ASSERT_TRUE(extract_ffmpeg_archive(app, archive, tools, clock));
  auto events = app.payloads("setup-progress");
  ASSERT_EQ(events.size(), 7u);  // 65,536-byte reads: 5 for ffmpeg, 2 for ffprobe
  // The total counts only the two tools: 400000 / 1048576 ≈ 0.38 MB, shown as 0.4MB.
  const double total = 400000.0 / 1048576;
  for (auto& e : events) {
    EXPECT_EQ(e["step"], "extract");
    EXPECT_LE(e["percent"].get<double>(), 99.0);
    EXPECT_EQ(e["total_mb"].get<double>(), total);
  }
  // Even after the last byte the percent stays at 99, never 100.
  EXPECT_EQ(events.back()["percent"].get<double>(), 99.0);
  // The first event comes after the first 65536-byte read, which is 0.0625 MB.
  EXPECT_EQ(events[0]["downloaded_mb"].get<double>(), 65536.0 / 1048576);
  EXPECT_EQ(events.back()["message"], "압축 해제 · 0.4MB / 0.4MB");
}

}  // namespace
}  // namespace kivo::provision
