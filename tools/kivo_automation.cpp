// Test-only build of the application: the same start-up with WebKitWebDriver automation and a
// trace of what reaches the back end. Never installed.
//   kivo-automation [--automation] [--command-trace=FILE]
// --automation is what WebKitWebDriver passes when it starts the browser. Each trace line is
// "<CLOCK_MONOTONIC nanoseconds> <command name or @load-finished>".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "startup.h"

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "kivo-automation: %s\nusage: kivo-automation [--automation] [--command-trace=FILE]\n",
               why.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  kivo::desktop::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    constexpr std::string_view kTrace = "--command-trace=";
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg.substr(0, kTrace.size()) == kTrace) {
      std::string path(arg.substr(kTrace.size()));
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd < 0) usage("cannot open " + path + ": " + std::strerror(errno));
      options.trace = [fd](std::string_view what) {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::string line =
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + " " +
            std::string(what) + "\n";
        (void)!::write(fd, line.data(), line.size());
      };
    } else {
      usage("unknown option " + std::string(arg));
    }
  }
  kivo::start(options);
}
