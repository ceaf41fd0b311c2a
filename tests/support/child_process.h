// Helpers for tests about child processes: running one test of this program again in a child
// with its own environment (a multithreaded test must not setenv), and reading /proc.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace kivo::test {

struct ChildTestResult {
  bool passed = false;  // the one test ran and passed
  std::string output;   // its whole output, for the failure message
};

// The command that runs the test `name` ("Suite.DISABLED_Case") of this program under env(1)
// with `env_args` ("-u", "NAME" first, then "NAME=VALUE"), for a test that watches it run.
inline platform::Command test_in_child_command(const std::string& name,
                                               const std::vector<std::string>& env_args) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  platform::Command cmd;
  cmd.program = "env";
  cmd.args = env_args;
  cmd.args.insert(cmd.args.end(), {n > 0 ? std::string(self, static_cast<size_t>(n))
                                         : std::string("/proc/self/exe"),
                                   "--gtest_also_run_disabled_tests", "--gtest_filter=" + name});
  return cmd;
}

// Runs that test to its end.
inline ChildTestResult run_test_in_child(const std::string& name,
                                         const std::vector<std::string>& env_args) {
  ChildTestResult r;
  auto out = platform::run(test_in_child_command(name, env_args), std::chrono::minutes(2));
  if (!out) {
    r.output = out.error();
    return r;
  }
  r.output = out->out + out->err;
  r.passed = out->status.success() && r.output.find("[  PASSED  ] 1 test.") != std::string::npos;
  return r;
}

struct ProcInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  char state = '?';
  std::string cmdline;  // arguments joined by spaces
};

// A /proc file read with plain read(2): the process may end while it is read, and a stream
// would throw then.
inline std::string read_proc_file(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

inline bool read_proc(pid_t pid, ProcInfo& info) {
  std::string line = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (line.empty()) return false;
  auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 1));
  info.pid = pid;
  rest >> info.state >> info.ppid;
  std::string args = read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : args)
    if (c == '\0') c = ' ';
  info.cmdline = args;
  return true;
}

inline std::vector<ProcInfo> all_processes() {
  std::vector<ProcInfo> list;
  DIR* d = ::opendir("/proc");
  if (!d) return list;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    ProcInfo info;
    if (pid > 0 && *end == '\0' && read_proc(static_cast<pid_t>(pid), info)) list.push_back(info);
  }
  ::closedir(d);
  return list;
}

inline std::vector<ProcInfo> children_of(pid_t parent) {
  std::vector<ProcInfo> list;
  for (auto& p : all_processes())
    if (p.ppid == parent) list.push_back(p);
  return list;
}

// Polls `done` until it holds or `limit` passes; true when it held.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kivo::test
