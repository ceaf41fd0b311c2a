// What a program arranges for its own process: each case that changes the whole process (a
// signal's disposition, its end) runs in a child of its own.
#include "platform/this_process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kivo::platform {
namespace {

TEST(ThisProcess, RunOnThreadWithStackWaitsForTheWorkOnAStackOfThatSize) {
  for (std::size_t asked : {std::size_t{1} << 20, std::size_t{8} << 20, std::size_t{64} << 20}) {
    SCOPED_TRACE(asked);
    bool ran = false, other_thread = false;
    std::size_t stack = 0;
    const pthread_t caller = pthread_self();
    Status s = run_on_thread_with_stack(asked, [&] {
      other_thread = !pthread_equal(pthread_self(), caller);
      pthread_attr_t attr;
      ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      ran = true;
    });
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, asked);
  }
}

TEST(ThisProcess, RunOnThreadWithStackTellsWhyNoThreadWasMade) {
  bool ran = false;
  Status s = run_on_thread_with_stack(1, [&] { ran = true; });  // below any system's least
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Invalid argument");
  EXPECT_FALSE(ran);
}

// Leaves through leave_now(KIVO_CODE), with an exit handler and a static object that would each
// write to KIVO_MARK if they ran.
struct WritesOnDestruction {
  ~WritesOnDestruction() { std::ofstream(std::getenv("KIVO_MARK"), std::ios::app) << "static\n"; }
};
TEST(InChild, DISABLED_LeaveNow) {
  static WritesOnDestruction object;
  std::atexit([] { std::ofstream(std::getenv("KIVO_MARK"), std::ios::app) << "atexit\n"; });
  leave_now(std::atoi(std::getenv("KIVO_CODE")));
}

TEST(ThisProcess, LeaveNowRunsNoExitHandlerNorDestructor) {
  test::TempDir dir;
  for (int code : {0, 7}) {
    SCOPED_TRACE(code);
    const std::filesystem::path mark = dir / ("mark-" + std::to_string(code));
    auto out = run(test::test_in_child_command(
                       "InChild.DISABLED_LeaveNow",
                       {"KIVO_MARK=" + mark.string(), "KIVO_CODE=" + std::to_string(code)}),
                   std::chrono::minutes(2));
    ASSERT_TRUE(out) << out.error();
    EXPECT_TRUE(out->status.exited && out->status.code == code) << out->status.describe();
    EXPECT_FALSE(std::filesystem::exists(mark)) << test::read_file(mark);
  }
}

// A write to a pipe with no reader answers the system's error and the process goes on.
TEST(InChild, DISABLED_BrokenPipe) {
  ignore_broken_pipes();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  Status s = write_all(fds[1], "to no one");
  ::close(fds[1]);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Broken pipe");
}

TEST(ThisProcess, BrokenPipeIsAnErrorOnceIgnored) {
  auto r = test::run_test_in_child("InChild.DISABLED_BrokenPipe", {});
  EXPECT_TRUE(r.passed) << r.output;
}

}  // namespace
}  // namespace kivo::platform
