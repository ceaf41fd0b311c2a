// Which of the files the engine kept for an audio job the job deletes: what the real engine
// cannot be made to leave here (a sponsor cut, an unfinished item, a file renamed in place).
#include <gtest/gtest.h>

#include <algorithm>

#include "media/download.h"
#include "media/folder_snapshot.h"
#include "support/temp_dir.h"

namespace kivo::media {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
using Names = std::vector<std::string>;

TEST(KeptFiles, RemovedOnlyWhenTheJobMadeThem) {
  struct Case {
    const char* name;
    Names before;                     // the folder before the job
    void (*engine)(const fs::path&);  // what the engine does in it
    Names sources, results;           // what it printed
    Names removed;
  };
  auto make = [](const fs::path& dir, const Names& names) {
    for (const auto& n : names) write_file(dir / n, n);
  };
  static const auto made = [](const fs::path& dir, Names names) {
    for (const auto& n : names) write_file(dir / n, "new " + n);
  };
  const Case cases[] = {
      {"fresh source",
       {},
       [](const fs::path& d) {
         made(d, {"a.webm", "a.mp3"});
       },
       {"a.webm"},
       {"a.mp3"},
       {"a.webm"}},
      {"source the user had",
       {"a.mp4"},
       [](const fs::path& d) { made(d, {"a.mp3"}); },
       {"a.mp4"},
       {"a.mp3"},
       {}},
      {"source whose audio was not made",
       {},
       [](const fs::path& d) { made(d, {"a.mp4"}); },
       {"a.mp4"},
       {},
       {}},
      {"source already the result",
       {},
       [](const fs::path& d) { made(d, {"a.mp3"}); },
       {"a.mp3"},
       {"a.mp3"},
       {}},
      {"second item not finished",
       {},
       [](const fs::path& d) {
         made(d, {"two (1).mp4", "two (1).mp3", "two (2).mp4"});
       },
       {"two (1).mp4", "two (2).mp4"},
       {"two (1).mp3"},
       {"two (1).mp4"}},
      {"sponsor cut and re-encoded copies",
       {},
       [](const fs::path& d) {
         made(d, {"a.mp4", "a.mp3", "a.uncut.mp3", "b.orig.mp3", "b.mp3"});
       },
       {"a.mp4", "b.mp3"},
       {"a.mp3", "b.mp3"},
       {"a.mp4", "a.uncut.mp3", "b.orig.mp3"}},
      // The engine cut the user's MP3 in place: the uncut copy is the user's file, renamed.
      {"user's file renamed by the engine",
       {"a.mp3"},
       [](const fs::path& d) {
         fs::rename(d / "a.mp3", d / "a.uncut.mp3");
         made(d, {"a.mp3"});
       },
       {"a.mp3"},
       {"a.mp3"},
       {}},
      {"same stem in another folder",
       {},
       [](const fs::path& d) {
         made(d, {"a.mp4", "sub/a.mp3"});
       },
       {"a.mp4"},
       {"sub/a.mp3"},
       {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    make(dir.path(), c.before);
    FolderSnapshot before = FolderSnapshot::take(dir.path());
    c.engine(dir.path());
    std::vector<fs::path> sources, results, expected;
    for (const auto& n : c.sources) sources.push_back(dir / n);
    for (const auto& n : c.results) results.push_back(dir / n);
    for (const auto& n : c.removed) expected.push_back(dir / n);
    auto removed = kept_files_to_remove(sources, results, before);
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected) << c.name;
  }
}

TEST(KeptFiles, SnapshotOfAFolderItCannotRead) {
  TempDir dir;
  write_file(dir / "file", "x");
  // A folder that is not there yet held nothing; one that cannot be listed held everything.
  EXPECT_FALSE(FolderSnapshot::take(dir / "missing").had(dir / "missing" / "a.mp4"));
  EXPECT_TRUE(FolderSnapshot::take(dir / "file").had(dir / "a.mp4"));
  // A second name of a file that was there is that file.
  FolderSnapshot before = FolderSnapshot::take(dir.path());
  fs::create_hard_link(dir / "file", dir / "FILE");
  EXPECT_TRUE(before.had(dir / "FILE"));
  write_file(dir / "other", "y");
  EXPECT_FALSE(before.had(dir / "other"));
}

}  // namespace
}  // namespace kivo::media
