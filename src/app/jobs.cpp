/*
 * Counts live media jobs in one mutex-guarded counter that each MediaJob raises while it lives;
 * waiters wake on every decrease and return once it reaches zero.
 */
#include "app/jobs.h"

#include <condition_variable>
#include <mutex>

namespace kivo {
namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
int g_running = 0;

}  // namespace

MediaJob::MediaJob() {
  std::lock_guard lock(g_mutex);
  ++g_running;
}

MediaJob::~MediaJob() {
  {
    std::lock_guard lock(g_mutex);
    --g_running;
  }
  g_changed.notify_all();
}

bool media_job_running() {
  std::lock_guard lock(g_mutex);
  return g_running > 0;
}

bool wait_for_media_jobs(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_mutex);
  return g_changed.wait_for(lock, limit, [] { return g_running == 0; });
}

}  // namespace kivo
