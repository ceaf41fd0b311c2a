#include "desktop/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "platform/keeper.h"
#include "shell/assets.h"

namespace kivo::desktop {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  ::_exit(kFatalExit);
}

// Leaves without running static destructors: detached command threads may still be using them.
[[noreturn]] void leave(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

struct ContextJob {
  const shell::AssetSet* assets;
  std::optional<shell::AppContext> context;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = shell::build_context(*job->assets);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "building the application context failed during creation: %s\n", e.what());
    leave(kFatalExit);
  } catch (...) {
    std::fprintf(stderr, "building the application context failed during creation\n");
    leave(kFatalExit);
  }
  return nullptr;
}

shell::AppContext build_context_on_own_thread() {
  ContextJob job{&shell::embedded_assets(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::string text = std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
    fatal(text.c_str());
  }
  pthread_join(thread, nullptr);
  if (!job.context) fatal("threads should not terminate unexpectedly");
  return std::move(*job.context);
}

}  // namespace

void start(const desktop::Options& options) {
  // Before any thread exists. The keeper first, a fork of a process that has set nothing yet;
  // without one the program runs as it would, its clean ends stopping its tools.
  (void)platform::start_keeper();
  desktop::prepare_web_processes();
  std::signal(SIGPIPE, SIG_IGN);

  shell::AppContext context = build_context_on_own_thread();

  if (!desktop::init_display()) fatal("failed to run application: cannot open display");
  auto code = desktop::run(context, options);
  if (!code) fatal(code.error().c_str());
  leave(*code);
}

}  // namespace kivo::desktop
