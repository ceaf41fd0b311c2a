// Child processes: hidden (own process group, stdin from /dev/null, no inherited descriptors),
// waited for with or without a limit, killed as a whole group, always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/system.h"

namespace kivo::platform {

enum class Stdio { Null, Pipe, Inherit };

struct Command {
  std::filesystem::path program;  // a path, or a bare name searched on PATH
  std::vector<std::string> args;  // after the program name
  // Added to, or overriding, a copy of this process's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Folders put first on the child's PATH, before the PATH it would have had (this process's,
  // else the system's default).
  std::vector<std::filesystem::path> path_first;
  std::optional<std::filesystem::path> cwd;
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  // A tool run, which must not outlive the program: its group is killed by kill_tool_children,
  // and once refuse_tool_children has been called no such child starts. When a keeper runs
  // (platform/keeper.h), the child also carries the run's token in its environment, so that the
  // keeper stops it, and what it starts, should the program die without a clean end.
  bool stop_at_exit = false;
};

// What spawn answers for a tool child once the program has begun to end.
inline constexpr std::string_view kToolsRefused =
    "프로그램을 끝내는 중이라 도구를 시작하지 않았습니다";

struct ExitStatus {
  bool exited = false;  // true: ended through exit with `code`
  int code = -1;
  int signal = 0;  // the signal that ended it, when !exited
  bool success() const { return exited && code == 0; }
  // "exit status: 1" or "signal: 9 (SIGKILL)".
  std::string describe() const;
};

// One thread at a time uses a Child; another thread (a cancel) kills through kill_process_group
// with the id, while the owner's wait_ended keeps that id from being reused.
class Child {
 public:
  // Starts the command in a new process group. The error is the system's text.
  static Result<Child> spawn(const Command& command);

  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Never kills: a child that was not waited for goes on and is reaped in the background.
  ~Child();

  pid_t pid() const { return pid_; }
  UniqueFd take_stdout() { return std::move(out_); }
  UniqueFd take_stderr() { return std::move(err_); }

  // Blocks until the child has ended without reaping it: its id stays reserved, so records
  // holding the id can be cleared before it could be reused.
  void wait_ended();
  // As wait_ended, giving up after `limit`; false when the child is still running.
  bool wait_ended_for(std::chrono::milliseconds limit);
  // Reaps the child, waiting for it if it still runs. Returns the same status when called again.
  ExitStatus wait();
  // SIGKILL to the child's whole process group. The child still has to be waited for.
  // Does nothing once the child is reaped (its id may then belong to another process).
  void kill_group();

 private:
  Child() = default;
  void release_to_reaper();

  pid_t pid_ = -1;
  bool tool_ = false;  // listed among the tool children until it is reaped
  int pidfd_ = -1;
  bool reaped_ = false;
  ExitStatus status_;
  UniqueFd out_;
  UniqueFd err_;
};

struct Output {
  ExitStatus status;
  std::string out;  // empty unless the command's `out` was Pipe
  std::string err;
  bool timed_out = false;  // the limit passed: the group was killed and reaped
};

// Runs the command to its end, reading both pipes at once. With a limit, a child still running
// when it passes is killed with its whole group and reaped.
Result<Output> run(const Command& command,
                   std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Starts the command and does not wait; the child is reaped in the background.
Status spawn_detached(const Command& command);

// SIGKILL to the process group led by `pid`; a group already gone counts as killed. The error
// is the system's text.
Status kill_process_group(pid_t pid);

// The program is ending: from now on no child with `stop_at_exit` starts (spawn answers
// kToolsRefused), and one that was starting meanwhile is killed as soon as it has started.
void refuse_tool_children();
bool tool_children_refused();

// SIGKILL to the group of every child with `stop_at_exit` not yet reaped, but `spared`'s.
void kill_tool_children(std::optional<pid_t> spared = std::nullopt);

// SIGINT to the process `pid` alone, as Ctrl+C would give a program run in a terminal; a
// process already gone counts as interrupted. The error is the system's text.
Status interrupt_process(pid_t pid);

// Reads until end of file (retrying on EINTR). Returns false on a read error.
bool read_all(int fd, std::string& out);

}  // namespace kivo::platform
