#include "desktop/startup.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "platform/keeper.h"
#include "platform/this_process.h"
#include "shell/assets.h"

namespace kivo::desktop {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  platform::leave_now(kFatalExit);
}

// Leaves without running static destructors: detached command threads may still be using them.
[[noreturn]] void leave(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  platform::leave_now(code);
}

shell::AppContext build_context_on_own_thread() {
  const shell::AssetSet& assets = shell::embedded_assets();
  std::optional<shell::AppContext> context;
  Status ran = platform::run_on_thread_with_stack(kContextStack, [&] {
    try {
      context = shell::build_context(assets);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "building the application context failed during creation: %s\n",
                   e.what());
      leave(kFatalExit);
    } catch (...) {
      std::fprintf(stderr, "building the application context failed during creation\n");
      leave(kFatalExit);
    }
  });
  if (!ran) fatal(("unable to create thread with 8MiB stack: " + ran.error()).c_str());
  if (!context) fatal("threads should not terminate unexpectedly");
  return std::move(*context);
}

}  // namespace

void start(const desktop::Options& options) {
  // Before any thread exists. The keeper first, a fork of a process that has set nothing yet;
  // without one the program runs as it would, its clean ends stopping its tools.
  (void)platform::start_keeper();
  desktop::prepare_web_processes();
  platform::ignore_broken_pipes();

  shell::AppContext context = build_context_on_own_thread();

  if (!desktop::init_display()) fatal("failed to run application: cannot open display");
  auto code = desktop::run(context, options);
  if (!code) fatal(code.error().c_str());
  leave(*code);
}

}  // namespace kivo::desktop
