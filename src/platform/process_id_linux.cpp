/*
 * Reports this process's id and probes others with signal 0, where EPERM still means the process
 * exists.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/process_id.h"

namespace kivo::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_exists(std::uint32_t pid) {
  // Zero would probe this process's own group, and ids past INT_MAX would turn negative as pid_t.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace kivo::platform
