/*
 * Launches the platform's opener on one target, detached, with its output and errors sent to
 * /dev/null.
 */
#include "platform/constants.h"
#include "platform/open.h"
#include "platform/process.h"

namespace kivo::platform {

Status open_with_default_handler(const std::string& target) {
  Command cmd;
  cmd.program = std::string(kNames.opener);
  cmd.args = {target};
  cmd.out = Stdio::Null;
  cmd.err = Stdio::Null;
  return spawn_detached(cmd);
}

}  // namespace kivo::platform
