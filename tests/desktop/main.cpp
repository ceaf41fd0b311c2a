// The desktop tests' entry: a private Xvfb display and a home folder of their own for the tests
// that need GTK, set up before any thread exists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

extern char** environ;

namespace {

pid_t g_xvfb = -1;

void stop_xvfb() {
  if (g_xvfb > 0) {
    ::kill(g_xvfb, SIGTERM);
    ::waitpid(g_xvfb, nullptr, 0);
  }
}

// Starts Xvfb on a display number of its own choosing (-displayfd: no race between tests run in
// parallel) and points DISPLAY at it. Such a server takes no lock file, so it stays off the
// socket files in /tmp/.X11-unix, which servers in other network namespaces share.
bool start_xvfb() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb",      "-displayfd",   fd.c_str(),  "-screen",
                        "0",         "1280x1024x24", "-nolisten", "tcp",
                        "-nolisten", "unix",         "-noreset",  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&g_xvfb, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) return false;
  std::atexit(stop_xvfb);
  // Single-threaded still: nothing else can be reading the environment.
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GTK_A11Y", "none", 1);
  // No session bus unless the test runs in one: never start one for the private display.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kivo-desktop-tests", 1);
  return true;
}

std::filesystem::path g_home_root;

void remove_home() {
  std::error_code ec;
  std::filesystem::remove_all(g_home_root, ec);
}

// GTK, WebKit and the libraries below them keep state under HOME and the XDG folders (GTK's
// recent files, dconf's flag file, Mesa's shader cache), and the tray writes its icon to the
// temporary folder: here they go to empty folders of the run's own, removed at its end, and the
// home and temporary folder of whoever runs the tests stay as they were.
bool own_home() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  std::string root = (temp / "kivo-desktop-home-XXXXXX").string();
  if (!::mkdtemp(root.data())) return false;
  g_home_root = root;
  std::atexit(remove_home);
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", "home"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_RUNTIME_DIR", "runtime"},
      {"TMPDIR", "tmp"},
  };
  for (const auto& [name, sub] : folders) {
    std::filesystem::path folder = g_home_root / sub;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    // Single-threaded still: nothing else can be reading the environment.
    ::setenv(name, folder.c_str(), 1);
  }
  return true;
}

}  // namespace

// Under LeakSanitizer: what GTK, WebKit and their libraries keep until the process ends is
// theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    if (!own_home()) {
      std::fprintf(stderr, "desktop_tests: cannot make a home folder of its own\n");
      return 1;
    }
    if (!start_xvfb()) {
      std::fprintf(stderr, "desktop_tests: cannot start Xvfb\n");
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}
