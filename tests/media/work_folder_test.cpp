// The jobs' work folders: claimed, kept for a retry, and removed at the next start when the
// process that made them died without removing them. Only folders of the program's own making
// are removed.
#include "media/work_folder.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace kivo::media {
namespace {

namespace fs = std::filesystem;
using namespace kivo::test;

Settings settings_in(const fs::path& root) {
  Settings s;
  s.data_dir = root / "data";
  s.temp_dir = root / "temp";
  return s;
}

std::vector<fs::path> work_folders(const fs::path& save) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(save, ec))
    if (e.path().filename().string().rfind(kWorkFolderPrefix, 0) == 0) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// A process that dies with its job's work folder in use, and one that dies with a folder kept
// for a retry: neither removes what it made.
TEST(InChild, DISABLED_DiesWithWorkFolders) {
  const fs::path root = std::getenv("KIVO_ROOT");
  FakeApp app{settings_in(root)};
  auto kept = WorkFolder::claim(app, root / "save", "kept");
  ASSERT_TRUE(kept) << kept.error();
  write_file(kept->path() / "clip.mp4.part", "fetched");
  kept->keep_for_retry();
  { WorkFolder moved = std::move(*kept); }
  auto running = WorkFolder::claim(app, root / "save", "running");
  ASSERT_TRUE(running) << running.error();
  write_file(running->path() / "clip.f137.mp4", "half");
  ::raise(SIGKILL);
}

TEST(WorkFolders, AbandonedOnesGoAtTheNextStartOnly) {
  TempDir root;
  fs::create_directories(root / "save");
  write_file(root / "save" / "x.iso.part", "another program's");
  auto died = run_test_in_child("InChild.DISABLED_DiesWithWorkFolders",
                                {"KIVO_ROOT=" + root.path().string()});
  ASSERT_EQ(work_folders(root / "save").size(), 2u) << died.output;

  // This process's own folder is in use: it stays.
  FakeApp app{settings_in(root.path())};
  auto mine = WorkFolder::claim(app, root / "save", "mine");
  ASSERT_TRUE(mine) << mine.error();
  // A registration that names what is not a work folder of ours removes nothing but itself.
  fs::create_directories(root / "save" / "사진");
  fs::create_directories(root / "elsewhere" / ".kivo-work-linked");
  fs::create_symlink(root / "elsewhere" / ".kivo-work-linked", root / "save" / ".kivo-work-link");
  write_file(root / "data" / "com.dorvane.clipferry" / "work" / "a.lock",
             (root / "save" / "사진").string());
  write_file(root / "data" / "com.dorvane.clipferry" / "work" / "b.lock",
             (root / "save" / ".kivo-work-link").string());

  remove_abandoned_work_folders(app);
  std::vector<fs::path> left{root / "save" / ".kivo-work-link", mine->path()};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(work_folders(root / "save"), left);
  EXPECT_TRUE(fs::exists(root / "save" / "사진"));
  EXPECT_TRUE(fs::exists(root / "elsewhere" / ".kivo-work-linked"));
  EXPECT_EQ(read_file(root / "save" / "x.iso.part"), "another program's");
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(root / "data" / "com.dorvane.clipferry" / "work"))
    entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries.size(), 1u) << ::testing::PrintToString(entries);
}

TEST(WorkFolders, ARetryOfTheSameJobFindsWhatTheFailedRunKept) {
  TempDir root;
  FakeApp app{settings_in(root.path())};
  fs::path kept_path;
  {
    auto first = WorkFolder::claim(app, root / "save", "job");
    ASSERT_FALSE(first);  // the save folder is not there: the job made it before
    EXPECT_EQ(first.error().rfind("작업 폴더를 만들 수 없습니다: ", 0), 0u) << first.error();
  }
  fs::create_directories(root / "save");
  {
    auto first = WorkFolder::claim(app, root / "save", "job");
    ASSERT_TRUE(first) << first.error();
    kept_path = first->path();
    write_file(kept_path / "clip.mp4.part", "fetched");
    first->keep_for_retry();
  }
  {
    auto other = WorkFolder::claim(app, root / "save", "another job");
    ASSERT_TRUE(other);
    EXPECT_NE(other->path(), kept_path);
  }
  {
    auto retry = WorkFolder::claim(app, root / "save", "job");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->path(), kept_path);
    EXPECT_EQ(read_file(kept_path / "clip.mp4.part"), "fetched");
    // Not kept again: it goes with the job.
  }
  EXPECT_TRUE(work_folders(root / "save").empty());

  auto again = WorkFolder::claim(app, root / "save", "job");
  ASSERT_TRUE(again);
  again->keep_for_retry();
  { WorkFolder done = std::move(*again); }
  ASSERT_EQ(work_folders(root / "save").size(), 1u);
  remove_kept_work_folders();
  EXPECT_TRUE(work_folders(root / "save").empty());
}

// What a live recording recorded is moved out under its own name, or beside a name taken.
TEST(WorkFolders, FilesMovedOutKeepWhatIsThere) {
  TempDir root;
  FakeApp app{settings_in(root.path())};
  fs::create_directories(root / "save");
  write_file(root / "save" / "live.mp4.part", "the user's");
  auto work = WorkFolder::claim(app, root / "save", "live");
  ASSERT_TRUE(work);
  write_file(work->path() / "live.mp4.part", "recorded");
  write_file(work->path() / "live.jpg", "thumbnail");
  work->move_files_to_save_folder();
  EXPECT_EQ(read_file(root / "save" / "live.mp4.part"), "the user's");
  EXPECT_EQ(read_file(root / "save" / "live.mp4 (2).part"), "recorded");
  EXPECT_EQ(read_file(root / "save" / "live.jpg"), "thumbnail");
}

}  // namespace
}  // namespace kivo::media
