/*
 * Hands a downloaded installer to the desktop on Linux. hand_over_installer first asks xdg-mime
 * for the default handler of the installer's MIME type. It then spawns the shell helper in a
 * session of its own, with a pipe's read end as standard input and its output on /dev/null. The
 * write end is kept in a process-wide list and never closed, so the helper's script sees end of
 * file only once this process has ended, then opens the path given as $1.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/handover.h"
#include "platform/process.h"
#include "platform/system.h"

extern char** environ;

namespace kivo::platform {
namespace {

// The write end of every hand-over pipe, held open (close-on-exec, so no other child inherits
// it) until this process ends; the helper's read then sees end of file.
std::mutex g_held_mutex;
std::vector<int> g_held_write_ends;

Status check_handler() {
  Command query;
  query.program = "xdg-mime";
  query.args = {"query", "default", std::string(kNames.installer_mime_type)};
  query.err = Stdio::Null;
  // Waits up to 20 seconds; a timeout, or an answer empty once trailing newlines and spaces are
  // trimmed, means no handler.
  auto out = run(query, std::chrono::seconds(20));
  if (!out) return error("xdg-mime: " + out.error());
  std::string handler = out->out;
  while (!handler.empty() && (handler.back() == '\n' || handler.back() == ' ')) handler.pop_back();
  if (out->timed_out || handler.empty())
    return error("no application is set to open " + std::string(kNames.installer_mime_type));
  return Ok{};
}

}  // namespace

Status hand_over_installer(const std::filesystem::path& installer) {
  if (Status s = check_handler(); !s) return s;

  int fds[2];
  // Both ends are close-on-exec; the helper gets the read end only as its standard input, since
  // dup2 clears the flag on the copy.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno_error();
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, read_end.get(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Every other descriptor the child would inherit is closed from 3 up.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t mask, defaults;
  sigemptyset(&mask);
  sigemptyset(&defaults);
  // The child gets SIGPIPE at its default and an empty signal mask, since an ignored disposition
  // and the mask both survive exec.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // SETSID puts the helper in a new session and group, outside this process's.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string helper(kNames.installer_helper), script(kNames.installer_handover),
      path = installer.string();
  // With "-c", the word after the script becomes the script's $0 and the installer's path its $1.
  std::vector<char*> argv = {helper.data(), const_cast<char*>("-c"),
                             script.data(), const_cast<char*>("kivo-installer-handover"),
                             path.data(),   nullptr};
  pid_t pid = -1;
  // posix_spawn searches no PATH and answers an error number rather than setting errno.
  int rc = ::posix_spawn(&pid, helper.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent's copy of the read end closes right after the spawn, success or not, so the helper
  // holds the only one.
  read_end.reset();
  if (rc != 0) return error(error_text(rc));
  std::lock_guard lock(g_held_mutex);
  // Recorded under the mutex, then released from UniqueFd so no destructor closes it; after a
  // failed spawn, write_end closes on return instead.
  g_held_write_ends.push_back(write_end.get());
  write_end.release();
  return Ok{};
}

}  // namespace kivo::platform
