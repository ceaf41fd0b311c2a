/*
 * Linux forms of the process arrangements, built directly on signal, prctl, pthreads, fcntl and
 * _exit, with standard output written through write_all.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "platform/system.h"
#include "platform/this_process.h"

namespace kivo::platform {

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

bool die_with_parent(std::uint32_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  // Checked after arming: if the parent ended first, the process was already reparented, no signal
  // will come, and the parent id no longer matches.
  return static_cast<std::uint32_t>(::getppid()) == parent;
}

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return error(error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The thread is made only when the stack size was accepted; `work` is passed by address, which
  // stays valid because pthread_join waits below.
  if (rc == 0)
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          (*static_cast<const std::function<void()>*>(arg))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) return error(error_text(rc));
  pthread_join(thread, nullptr);
  return Ok{};
}

Status write_standard_output(std::string_view bytes) { return write_all(STDOUT_FILENO, bytes); }

void grow_standard_output_pipe(std::size_t bytes) {
  (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, static_cast<int>(bytes));
}

void leave_now(int code) { ::_exit(code); }

}  // namespace kivo::platform
