#include "media/cancel.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kivo::media
