/*
 * Runs the program's end and start clean-up, calling the media, job and process layers in a fixed
 * order.
 */
#include "shell/program_end.h"

#include "app/jobs.h"
#include "media/cancel.h"
#include "media/shorts_source.h"
#include "media/work_folder.h"
#include "platform/process.h"

namespace kivo::shell {

void stop_tool_work(std::chrono::milliseconds limit) {
  platform::refuse_tool_children();
  // As a cancel: the job then removes its work folder.
  (void)media::cancel_download();
  std::optional<pid_t> spared;
  // The interrupted child is spared the first kill so its recording can close its file; the kill
  // after the wait takes it too.
  if (auto interrupted = interrupted_child()) spared = static_cast<pid_t>(*interrupted);
  platform::kill_tool_children(spared);
  (void)wait_for_media_jobs(limit);
  platform::kill_tool_children();
  media::remove_kept_work_folders();
}

void clean_up_earlier_runs(const App& app) {
  media::remove_abandoned_work_folders(app);
  if (auto temp = app.temp_dir()) media::remove_abandoned_shorts_sources(*temp);
}

}  // namespace kivo::shell
