#include "media/tool_run.h"

#include <optional>
#include <thread>

#include "app/tools.h"
#include "media/cancel.h"

namespace kivo::media {
namespace {

// Ends a registered child that the job could not see through (an exception): killing it also
// ends the readers' pipes, so they can be joined afterwards.
struct Registration {
  platform::Child& child;
  bool settled = false;
  ~Registration() {
    if (settled) return;
    child.kill_group();
    child.wait_ended();
    set_current_pid(std::nullopt);
    child.wait();
  }
};

}  // namespace

Result<platform::ExitStatus> run_registered(const platform::Command& cmd,
                                            const PipeReader& on_stdout,
                                            const PipeReader& on_stderr) {
  auto run = run_registered(cmd, on_stdout, on_stderr, std::nullopt);
  if (!run) return std::move(run).take_error();
  return run->status;
}

Result<RegisteredRun> run_registered(const platform::Command& cmd, const PipeReader& on_stdout,
                                     const PipeReader& on_stderr,
                                     std::optional<std::chrono::milliseconds> limit, StopHow how) {
  platform::Command piped = cmd;
  piped.out = platform::Stdio::Pipe;
  piped.err = platform::Stdio::Pipe;
  auto child = platform::Child::spawn(piped);
  if (!child) return std::move(child).take_error();
  const auto pid = static_cast<std::uint32_t>(child->pid());
  (void)take_cancel_mark(pid);  // one left for an earlier process of this id
  set_current_pid(pid, how);

  // Declared before the registration: it is settled (the child killed) before they are joined.
  std::jthread out_thread, err_thread;
  Registration registration{*child};
  auto reader = [](const PipeReader& read, platform::UniqueFd fd) {
    return [&read, fd = std::move(fd)]() mutable {
      try {
        read(std::move(fd));
      } catch (...) {
        // A reader that fails ends early; its pipe closes with it.
      }
    };
  };
  out_thread = std::jthread(reader(on_stdout, child->take_stdout()));
  err_thread = std::jthread(reader(on_stderr, child->take_stderr()));

  RegisteredRun run;
  if (limit) {
    run.timed_out = !child->wait_ended_for(*limit);
  } else {
    child->wait_ended();
  }
  // A hung tool, or whatever the tool left running in its group, would keep the pipes open, and
  // so the readers and the job waiting, out of cancel's reach once the cell is cleared. The
  // leader is not yet reaped, so the group id is still its own.
  child->kill_group();
  set_current_pid(std::nullopt);
  // A child that the program's end killed: its job cleans up as after a cancel.
  run.cancelled = take_cancel_mark(pid) || platform::tool_children_refused();
  registration.settled = true;
  run.status = child->wait();
  out_thread.join();
  err_thread.join();
  return run;
}

}  // namespace kivo::media
