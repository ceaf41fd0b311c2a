// What the media integration tests share: the generated media (made once per fixture version,
// safely under parallel test processes), the loopback media server, and a data folder whose
// tool folder links to the engine under test and the system's ffmpeg and ffprobe.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/pipe_read.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace kivo::test {

namespace fs = std::filesystem;

inline std::string fixture(const std::string& name) {
  return std::string(KIVO_TEST_FIXTURES) + "/" + name;
}

// The generated media folder, shared by every test process of this build.
inline fs::path media_dir() {
  static const fs::path dir = [] {
    std::string script = read_file(fixture("make_media.sh"));
    fs::path final_dir = fs::path(KIVO_BINARY_DIR) /
                         ("media-fixtures-" + std::to_string(std::hash<std::string>{}(script)));
    std::error_code ec;
    if (fs::exists(final_dir / "done", ec)) return final_dir;
    // One process generates; the others wait for it (and then find the folder made).
    int lock = ::open((fs::path(KIVO_BINARY_DIR) / "media-fixtures.lock").c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    struct Unlock {
      int fd;
      ~Unlock() {
        if (fd >= 0) ::close(fd);
      }
    } unlock{lock};
    if (fs::exists(final_dir / "done", ec)) return final_dir;
    fs::path tmp = final_dir.string() + ".tmp." + std::to_string(::getpid());
    fs::remove_all(tmp, ec);
    platform::Command cmd;
    cmd.program = "sh";
    cmd.args = {fixture("make_media.sh"), tmp.string()};
    auto out = platform::run(cmd);
    if (!out || !out->status.success()) {
      ADD_FAILURE() << "make_media.sh failed: " << (out ? out->err : out.error());
      return final_dir;
    }
    write_file(tmp / "done", "");
    // Whoever renames first wins; the others drop their copy.
    fs::rename(tmp, final_dir, ec);
    if (ec) fs::remove_all(tmp, ec);
    return final_dir;
  }();
  return dir;
}

// media_server.py on an ephemeral port, serving `root`.
class MediaServer {
 public:
  explicit MediaServer(const fs::path& root) {
    platform::Command cmd;
    cmd.program = "python3";
    cmd.args = {fixture("media_server.py"), "--root", root.string()};
    cmd.err = platform::Stdio::Inherit;
    auto child = platform::Child::spawn(cmd);
    if (!child) {
      ADD_FAILURE() << child.error();
      return;
    }
    child_.emplace(std::move(*child));
    out_ = child_->take_stdout();
    std::string first;
    char c;
    while (first.find('\n') == std::string::npos) {
      auto n = platform::read_some(out_.get(), &c, 1);
      if (!n || *n == 0) break;
      first += c;
    }
    if (first.rfind("PORT ", 0) == 0) port_ = std::stoi(first.substr(5));
    EXPECT_NE(port_, 0) << "media server did not start: " << first;
  }
  ~MediaServer() {
    if (child_) {
      child_->kill_group();
      child_->wait();
    }
  }
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

  // "heal" mends the broken paths; "bytes" is what the "cut/" paths have sent.
  std::string control(const std::string& what) const {
    platform::Command cmd;
    cmd.program = "curl";
    cmd.args = {"-sf", url("control/" + what)};
    auto out = platform::run(cmd);
    EXPECT_TRUE(out && out->status.success()) << what;
    return out ? out->out : std::string();
  }

 private:
  std::optional<platform::Child> child_;
  platform::UniqueFd out_;
  int port_ = 0;
};

// The engine under test: Debian 12's, or the one KIVO_TEST_ENGINE names, which the registration
// of the engine's roads with the current engine sets (scripts/current-engine brings it).
inline fs::path engine_under_test() {
  const char* named = std::getenv("KIVO_TEST_ENGINE");
  return named && *named ? fs::path(named) : fs::path("/usr/bin/yt-dlp");
}

inline bool current_engine_under_test() { return engine_under_test() != "/usr/bin/yt-dlp"; }

// Says in the test's output which engine runs (the current engine's version is the one its
// set-up wrote beside it); a named engine that is not there fails the test that wanted it.
inline void note_engine_under_test() {
  static const bool noted = [] {
    const fs::path engine = engine_under_test();
    std::error_code ec;
    if (!fs::exists(engine, ec)) {
      ADD_FAILURE() << "the engine under test, " << engine
                    << ", is not there: scripts/setup brings the current one";
      return false;
    }
    std::string version = "of Debian 12";
    if (current_engine_under_test()) {
      version = read_file(engine.parent_path() / "version");
      while (!version.empty() && std::isspace(static_cast<unsigned char>(version.back())))
        version.pop_back();
    }
    std::printf("engine under test: %s, yt-dlp %s\n", engine.c_str(), version.c_str());
    return true;
  }();
  (void)noted;
}

// A data folder with a tool folder, a private temp folder and an output folder.
struct ToolEnv {
  TempDir root;
  fs::path data = root / "data";
  fs::path temp = root / "temp";
  fs::path out = root / "out";
  fs::path tools = data / "com.dorvane.clipferry" / "binaries";

  ToolEnv() {
    fs::create_directories(tools);
    fs::create_directories(temp);
    note_engine_under_test();
    fs::create_symlink(engine_under_test(), tools / "yt-dlp");
    for (const char* t : {"ffmpeg", "ffprobe"})
      fs::create_symlink(std::string("/usr/bin/") + t, tools / t);
  }
  Settings settings() const {
    Settings s;
    s.data_dir = data;
    s.temp_dir = temp;
    return s;
  }
  // Replaces the engine by a script (the fakes for what the real engine cannot do here).
  void fake_engine(const std::string& script) const {
    fs::remove(tools / "yt-dlp");
    write_file(tools / "yt-dlp", script, 0755);
  }
};

inline std::vector<std::string> split_lines_copy(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// No live process is left in the group (a killed orphan may stay a zombie until whoever
// adopted it reaps it).
inline bool group_gone(pid_t pgid) {
  if (::kill(-pgid, 0) != 0 && errno == ESRCH) return true;
  for (const auto& p : all_processes()) {
    std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state;
    pid_t ppid, pgrp;
    if (rest >> state >> ppid >> pgrp && pgrp == pgid && state != 'Z') return false;
  }
  return true;
}

// ffprobe's view of one file: "stream|codec_name=...|..." lines.
inline std::string probe(const fs::path& file, const std::string& entries) {
  platform::Command cmd;
  cmd.program = "/usr/bin/ffprobe";
  cmd.args = {"-v", "error", "-show_entries", entries, "-of", "compact", file.string()};
  auto out = platform::run(cmd);
  return out ? out->out : out.error();
}

inline std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> list;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) list.push_back(e.path());
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace kivo::test
