#include "shell/program_end.h"

#include "app/jobs.h"
#include "media/cancel.h"
#include "platform/process.h"

namespace kivo::shell {

void stop_tool_work(std::chrono::milliseconds limit) {
  platform::refuse_tool_children();
  // As a cancel: the job then removes what its tool left half-written.
  (void)media::cancel_download();
  std::optional<pid_t> spared;
  if (auto interrupted = interrupted_child()) spared = static_cast<pid_t>(*interrupted);
  platform::kill_tool_children(spared);
  (void)wait_for_media_jobs(limit);
  platform::kill_tool_children();
}

}  // namespace kivo::shell
