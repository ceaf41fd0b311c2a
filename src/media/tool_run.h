// A long-running tool child that cancel_download may kill: registered in the current-child
// cell from its start until it has ended, its two pipes drained by readers of their own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "app/tools.h"
#include "base/result.h"
#include "platform/process.h"

namespace kivo::media {

using PipeReader = std::function<void(platform::UniqueFd)>;

// Starts `cmd` (both pipes), registers its id, runs `on_stdout` and `on_stderr` on their own
// threads, waits for the child to end, kills what it left running in its group, clears the cell
// before reaping it, then joins both readers. The error is the start error's text. If anything
// throws midway, the child's group is killed and the cell cleared before the exception leaves.
Result<platform::ExitStatus> run_registered(const platform::Command& cmd,
                                            const PipeReader& on_stdout,
                                            const PipeReader& on_stderr);

struct RegisteredRun {
  platform::ExitStatus status;
  bool timed_out = false;  // the limit passed: the cell was cleared, the group killed and reaped
  // cancel_download stopped the child, or the program's end did
  bool cancelled = false;
};

// As run_registered, giving up on the child after `limit`. The group is killed before the
// readers are joined, so a hung tool cannot keep the caller waiting. `how` is how a cancel
// stops the child.
Result<RegisteredRun> run_registered(const platform::Command& cmd, const PipeReader& on_stdout,
                                     const PipeReader& on_stderr,
                                     std::optional<std::chrono::milliseconds> limit,
                                     StopHow how = StopHow::Kill);

}  // namespace kivo::media
