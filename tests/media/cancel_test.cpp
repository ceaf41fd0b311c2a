#include "media/cancel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "app/tools.h"
#include "platform/process.h"

namespace kivo::media {
namespace {

struct ClearCell {
  ~ClearCell() { set_current_pid(std::nullopt); }
};

TEST(Cancel, EmptyCellAnswersFalse) {
  ClearCell clear;
  set_current_pid(std::nullopt);
  EXPECT_EQ(*cancel_download(), false);
}

TEST(Cancel, GroupAlreadyGoneStillCounts) {
  ClearCell clear;
  platform::Command cmd;
  cmd.program = "true";
  auto child = platform::Child::spawn(cmd);
  ASSERT_TRUE(child) << child.error();
  auto pid = static_cast<std::uint32_t>(child->pid());
  child->wait();  // reaped: no group of that id is left
  set_current_pid(pid);
  auto r = cancel_download();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, true);
  EXPECT_FALSE(current_pid());
}

TEST(Cancel, FailedKillKeepsTheId) {
  ClearCell clear;
  set_current_pid(1);  // never signalled: the kill refuses it
  auto r = cancel_download();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(current_pid(), 1u);
  EXPECT_FALSE(take_cancel_mark(1));  // not ended: its job must not take it for cancelled
}

TEST(Cancel, KillsTheRegisteredGroup) {
  ClearCell clear;
  platform::Command cmd;
  cmd.program = "sh";
  cmd.args = {"-c", "sleep 1000 & wait"};
  auto child = platform::Child::spawn(cmd);
  ASSERT_TRUE(child) << child.error();
  const auto pid = static_cast<std::uint32_t>(child->pid());
  set_current_pid(pid);
  EXPECT_EQ(*cancel_download(), true);
  auto status = child->wait();
  EXPECT_FALSE(status.exited);
  EXPECT_EQ(status.signal, 9);
  EXPECT_EQ(*cancel_download(), false);
  // Its job learns of the cancel once.
  EXPECT_FALSE(take_cancel_mark(pid + 1));
  EXPECT_TRUE(take_cancel_mark(pid));
  EXPECT_FALSE(take_cancel_mark(pid));
}

// A live recording is interrupted so that the engine can close its file, and killed only when it
// does not end within the grace.
TEST(Cancel, InterruptFirstThenKillAfterTheGrace) {
  ClearCell clear;
  // Each script says "ready" once its trap is set; the cancel comes after that.
  auto start = [](const std::string& script, platform::UniqueFd& out) {
    platform::Command cmd;
    cmd.program = "sh";
    cmd.args = {"-c", script};
    auto child = platform::Child::spawn(cmd);
    EXPECT_TRUE(child) << child.error();
    out = child->take_stdout();
    std::string line;
    for (char c = 0; c != '\n' && ::read(out.get(), &c, 1) == 1;) line += c;
    EXPECT_EQ(line, "ready\n");
    set_current_pid(static_cast<std::uint32_t>(child->pid()), StopHow::InterruptFirst);
    return std::move(*child);
  };

  platform::UniqueFd out;
  auto closes =
      start("trap 'echo closed; exit 0' INT; echo ready; while :; do sleep 0.05; done", out);
  const auto pid = static_cast<std::uint32_t>(closes.pid());
  EXPECT_EQ(*cancel_download(), true);
  EXPECT_FALSE(current_pid());
  EXPECT_EQ(interrupted_child(), pid);
  closes.wait_ended();
  set_current_pid(std::nullopt);  // as its job does once it has seen the child end
  EXPECT_FALSE(interrupted_child());
  std::string rest;
  platform::read_all(out.get(), rest);
  EXPECT_EQ(rest, "closed\n");
  EXPECT_TRUE(closes.wait().success());
  EXPECT_TRUE(take_cancel_mark(pid));

  auto deaf = start("trap '' INT; echo ready; sleep 1000 & wait", out);
  EXPECT_EQ(*cancel_download(), true);
  auto status = deaf.wait();
  EXPECT_EQ(status.signal, SIGKILL) << status.describe();
  EXPECT_FALSE(interrupted_child());
}

}  // namespace
}  // namespace kivo::media
