#include "shell/open_commands.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "base/args.h"
#include "base/text.h"
#include "platform/open.h"

namespace kivo::shell {

CommandResult cmd_open_url(App&, const Json& args) {
  auto url = string_arg(args, "open_url", "url");
  if (!url) return std::move(url).take_error();
  // The exact bytes, lower case, at the very start: nothing else reaches the opener.
  if (url->rfind("http://", 0) != 0 && url->rfind("https://", 0) != 0)
    return error("URL이 http(s)로 시작해야 합니다");
  if (auto started = platform::open_with_default_handler(*url); !started)
    return std::move(started).take_error();
  return OrderedJson(nullptr);
}

CommandResult cmd_open_folder(App&, const Json& args) {
  auto path = string_arg(args, "open_folder", "path");
  if (!path) return std::move(path).take_error();
  // The opener reads an argument beginning with "-" as its option, and a relative one would name
  // a folder in the program's working folder: only an absolute path is handed over. The empty
  // one names no folder at all and answers as a missing one.
  if (!path->empty() && !std::filesystem::path(*path).is_absolute())
    return error(fmt::format("폴더 경로는 절대 경로여야 합니다: {}", lossy_utf8(*path)));
  // The opener would open, or run, whatever a file path names: only a folder is handed over.
  // Anything else answers null, as a folder that does not exist does.
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(*path), ec)) return OrderedJson(nullptr);
  if (auto started = platform::open_with_default_handler(*path); !started)
    return std::move(started).take_error();
  return OrderedJson(nullptr);
}

}  // namespace kivo::shell
