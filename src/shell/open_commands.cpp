#include "shell/open_commands.h"

#include "shell/args.h"
#include "shell/not_built.h"

namespace kivo {

CommandResult cmd_open_url(App&, const Json& args) {
  auto url = string_arg(args, "open_url", "url");
  if (!url) return std::move(url).take_error();
  return not_built_yet("open_url");
}

CommandResult cmd_open_folder(App&, const Json& args) {
  auto path = string_arg(args, "open_folder", "path");
  if (!path) return std::move(path).take_error();
  return not_built_yet("open_folder");
}

}  // namespace kivo
