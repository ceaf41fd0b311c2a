#include "media/cancel.h"

#include "app/tools.h"
#include "platform/process.h"

namespace kivo::media {

Result<bool> cancel_download() { return kill_current_child(); }

Status kill_process_tree(std::uint32_t pid) {
  return platform::kill_process_group(static_cast<pid_t>(pid));
}

}  // namespace kivo::media
