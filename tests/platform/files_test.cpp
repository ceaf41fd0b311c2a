// The renames that put a finished file in the user's folder, and the lock that tells whether a
// registration's process is gone.
#include "platform/files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kivo::platform {
namespace {

namespace fs = std::filesystem;
using kivo::test::read_file;
using kivo::test::TempDir;
using kivo::test::write_file;

TEST(Files, ReplaceFileSparesWhatTheUserCannotWrite) {
  struct Case {
    const char* what;
    const char* earlier;  // nullptr: no file there
    fs::perms mode;
    const char* error;  // nullptr: replaced
  };
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  const Case cases[] = {
      {"no file there", nullptr, rw, nullptr},
      {"an earlier file", "earlier", rw, nullptr},
      {"a read-only one", "earlier", fs::perms::owner_read | fs::perms::group_read,
       "Permission denied"},
      {"one nobody may write", "earlier", fs::perms::none, "Permission denied"},
  };
  // Each case gets its own TempDir, so no target or mode carries over into the next case.
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "new", "new");
    if (c.earlier) {
      write_file(dir / "target", c.earlier);
      fs::permissions(dir / "target", c.mode);
    }
    auto st = replace_file(dir / "new", dir / "target");
    if (!c.error) {
      EXPECT_TRUE(st) << c.what << ": " << st.error();
      EXPECT_EQ(read_file(dir / "target"), "new") << c.what;
      // Success moves the file rather than copying it: the source name must be gone.
      EXPECT_FALSE(fs::exists(dir / "new")) << c.what;
    } else {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error(), c.error) << c.what;
      // Without this, the "nobody may write" case could not read back the earlier content.
      fs::permissions(dir / "target", rw);
      EXPECT_EQ(read_file(dir / "target"), c.earlier) << c.what;
      EXPECT_EQ(read_file(dir / "new"), "new") << c.what;
    }
  }
  // Writing target/inside leaves a non-empty directory at the target name, which is refused.
  TempDir dir;
  write_file(dir / "new", "new");
  write_file(dir / "target" / "inside", "kept");
  EXPECT_EQ(replace_file(dir / "new", dir / "target").error(), "Is a directory");
}

TEST(Files, MoveNoReplaceNeverTakesATakenName) {
  TempDir dir;
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  // The taken name keeps its own content "b".
  EXPECT_EQ(move_no_replace(dir / "a", dir / "b").error(), "File exists");
  EXPECT_EQ(read_file(dir / "b"), "b");
  EXPECT_TRUE(move_no_replace(dir / "a", dir / "c"));
  EXPECT_EQ(read_file(dir / "c"), "a");
}

TEST(Files, FileLockHasOneHolder) {
  TempDir dir;
  auto first = FileLock::try_acquire(dir / "entry");
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE((*first)->write("/a/longer/path"));
  // The shorter write must replace the whole file: overwriting in place would leave
  // "/b/longer/path".
  ASSERT_TRUE((*first)->write("/b"));
  EXPECT_EQ(read_file(dir / "entry"), "/b");
  // The outer result reports an error, and the inner value is empty when another holder has the
  // lock.
  auto second = FileLock::try_acquire(dir / "entry");
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  // Resetting the holder releases the lock, so the next acquire succeeds.
  first->reset();
  auto third = FileLock::try_acquire(dir / "entry");
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
  // A missing folder is an error, not a held lock.
  EXPECT_FALSE(FileLock::try_acquire(dir / "missing" / "entry"));
}

}  // namespace
}  // namespace kivo::platform
