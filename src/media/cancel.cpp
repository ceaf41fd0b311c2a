#include "media/cancel.h"

#include <mutex>
#include <optional>

#include "app/tools.h"

namespace kivo::media {
namespace {

std::mutex g_mark_lock;
std::optional<std::uint32_t> g_cancelled;

void set_mark(std::optional<std::uint32_t> pid) {
  std::lock_guard lock(g_mark_lock);
  g_cancelled = pid;
}

}  // namespace

Result<bool> cancel_download() {
  auto pid = current_pid();
  if (!pid) return false;
  // Marked before the kill: the job may see its child end as soon as the signal is sent.
  set_mark(pid);
  auto killed = kill_current_child();
  // No kill: the child had ended (and the cell was cleared) by itself, or the kill failed.
  if (!killed || !*killed) {
    std::lock_guard lock(g_mark_lock);
    if (g_cancelled == pid) g_cancelled.reset();
  }
  return killed;
}

bool take_cancel_mark(std::uint32_t pid) {
  std::lock_guard lock(g_mark_lock);
  if (g_cancelled != pid) return false;
  g_cancelled.reset();
  return true;
}

}  // namespace kivo::media
