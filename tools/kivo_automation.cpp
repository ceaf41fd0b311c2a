// Test-only build of the application: the same start-up with WebKitWebDriver automation and a
// trace of what reaches the back end. Never installed.
//   kivo-automation [--automation] [--command-trace=FILE] [--tool-child="PROGRAM ARG..."]...
//                   [--endpoint NAME=URL]... [--ca-file F] [--data-dir D] [--temp-dir T]
// --automation is what WebKitWebDriver passes when it starts the browser. Each trace line is
// "<CLOCK_MONOTONIC nanoseconds> <command name, @load-finished, @tool-child PID, or another of the
// desktop's @ entries>".
// --tool-child starts PROGRAM (its words split at spaces) as the back end starts a tool (hidden, in
// its own group), so that a test can see that quitting stops it.
// --endpoint, --ca-file, --data-dir and --temp-dir are kivoctl's back-end overrides (each also
// as --name=VALUE), so that a test points the network at loopback servers with its own CA.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools.h"
#include "desktop/startup.h"
#include "platform/keeper.h"
#include "platform/system.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "kivo-automation: %s\nusage: kivo-automation [--automation] [--command-trace=FILE] "
               "[--tool-child=\"PROGRAM ARG...\"]...\n"
               "       [--endpoint NAME=URL]... [--ca-file F] [--data-dir D] [--temp-dir T]\n",
               why.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  kivo::desktop::Options options;
  std::vector<std::string> tool_children;
  kivo::Settings& settings = options.settings;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // "--name VALUE" or "--name=VALUE" for the back end's overrides.
    auto value_of = [&](std::string_view name, std::string& value) {
      if (arg == name) {
        if (i + 1 >= argc) usage(std::string(name) + " needs a value");
        value = argv[++i];
        return true;
      }
      if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
          arg[name.size()] == '=') {
        value = std::string(arg.substr(name.size() + 1));
        return true;
      }
      return false;
    };
    std::string value;
    constexpr std::string_view kTrace = "--command-trace=";
    constexpr std::string_view kToolChild = "--tool-child=";
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg.substr(0, kTrace.size()) == kTrace) {
      std::string path(arg.substr(kTrace.size()));
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd < 0) usage("cannot open " + path + ": " + kivo::platform::error_text(errno));
      options.trace = [fd](std::string_view what) {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::string line =
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
            " " + std::string(what) + "\n";
        (void)!::write(fd, line.data(), line.size());
      };
    } else if (arg.substr(0, kToolChild.size()) == kToolChild) {
      tool_children.emplace_back(arg.substr(kToolChild.size()));
    } else if (value_of("--endpoint", value)) {
      auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0) usage("--endpoint takes NAME=URL");
      settings.endpoints[value.substr(0, eq)] = value.substr(eq + 1);
    } else if (value_of("--ca-file", value)) {
      settings.ca_file = value;
    } else if (value_of("--data-dir", value)) {
      settings.data_dir = value;
    } else if (value_of("--temp-dir", value)) {
      settings.temp_dir = value;
    } else {
      usage("unknown option " + std::string(arg));
    }
  }
  // Before the tool children, so that they carry the run's token as the back end's do; start()
  // then finds the keeper running.
  (void)kivo::platform::start_keeper();
  for (const auto& line : tool_children) {
    std::istringstream words(line);
    std::string program, word;
    words >> program;
    auto cmd = kivo::new_tool_command(program);
    while (words >> word) cmd.args.push_back(word);
    cmd.out = kivo::platform::Stdio::Null;
    cmd.err = kivo::platform::Stdio::Null;
    auto child = kivo::platform::Child::spawn(cmd);
    if (!child) usage("cannot start " + program + ": " + child.error());
    if (options.trace) options.trace("@tool-child " + std::to_string(child->pid()));
  }
  kivo::desktop::start(options);
}
