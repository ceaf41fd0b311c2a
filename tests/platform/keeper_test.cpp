#include "platform/keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "platform/process.h"
#include "support/child_process.h"

namespace kivo::platform {
namespace {

using namespace std::chrono_literals;
using test::eventually;

Command sh(const std::string& script, bool tool) {
  Command c;
  c.program = "/bin/sh";
  c.args = {"-c", script};
  c.stop_at_exit = tool;
  c.err = Stdio::Null;
  return c;
}

// A process of the program's, seen through a pidfd: once it has ended, its id may soon name
// another process, which this never mistakes for it.
class Watched {
 public:
  explicit Watched(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  bool opened() const { return static_cast<bool>(fd_); }
  bool ended() const {
    pollfd p{fd_.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
  void kill() const { ::syscall(SYS_pidfd_send_signal, fd_.get(), SIGKILL, nullptr, 0); }

 private:
  UniqueFd fd_;
};

std::string proc_text(pid_t pid, const char* leaf) {
  return test::read_proc_file("/proc/" + std::to_string(pid) + "/" + leaf);
}

bool has_entry(pid_t pid, std::string_view entry) {
  std::string env = std::string(1, '\0') + proc_text(pid, "environ");
  return env.find(std::string(1, '\0') + std::string(entry) + std::string(1, '\0')) !=
         std::string::npos;
}

bool has_variable(pid_t pid, std::string_view name) {
  std::string env = std::string(1, '\0') + proc_text(pid, "environ");
  return env.find(std::string(1, '\0') + std::string(name) + "=") != std::string::npos;
}

// Each descriptor of the process, with what it names.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> fds;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return fds;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[256];
    ssize_t n = ::readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
    fds[std::atoi(e->d_name)] = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
  }
  ::closedir(d);
  return fds;
}

// The program's side, run in a child of the test: the keeper, a tool with two grandchildren in
// the tool's group (one started without the token) and one in a session of its own, and a child
// that is no tool. It prints their ids
// and the run's token, then waits to be killed, or for SIGUSR1 to end normally with all of them
// running.
TEST(InChild, DISABLED_KeeperRun) {
  ASSERT_TRUE(tool_session_entry().empty()) << "a token before any keeper runs";
  Status started = start_keeper();
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string token(tool_session_entry());
  ASSERT_EQ(token.size(), kToolSessionVariable.size() + 33) << token;
  EXPECT_TRUE(start_keeper().ok());
  EXPECT_EQ(tool_session_entry(), token) << "a second start made a second keeper";

  Command tool_cmd =
      sh("sleep 1000 & echo $!; env -u KIVO_TOOL_SESSION sleep 1000 & echo $!; "
         "setsid sleep 1000 & echo $!; wait",
         true);
  auto tool = Child::spawn(tool_cmd);
  ASSERT_TRUE(tool.ok()) << tool.error();
  UniqueFd out = tool->take_stdout();
  std::string ids[3];
  for (std::string& id : ids) {
    char c;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') id += c;
  }
  Command plain_cmd = sh("exec sleep 1000", false);
  plain_cmd.out = Stdio::Null;
  auto plain = Child::spawn(plain_cmd);
  ASSERT_TRUE(plain.ok()) << plain.error();

  pid_t keeper = 0;
  ASSERT_TRUE(eventually([&] {
    for (const auto& p : test::children_of(::getpid()))
      if (proc_text(p.pid, "comm") == "kivo-keeper\n") keeper = p.pid;
    return keeper != 0;
  })) << "no child named kivo-keeper";
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, &usr1, nullptr), 0);
  std::printf("@ids %d %d %s %s %s %d %s\n", keeper, tool->pid(), ids[0].c_str(), ids[1].c_str(),
              ids[2].c_str(), plain->pid(), token.c_str());
  std::fflush(stdout);
  int sig = 0;
  ::sigwait(&usr1, &sig);
}

// A keeper that cannot start (no descriptor left for its pipe) leaves the program as it was: the
// error is the system's, asked again it answers the same, and tools start without a token.
TEST(InChild, DISABLED_KeeperCannotStart) {
  int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(probe);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  Status started = start_keeper();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Too many open files");
  EXPECT_EQ(start_keeper().error(), started.error());
  EXPECT_TRUE(tool_session_entry().empty());
  auto r = run(sh("tr '\\0' '\\n' < /proc/self/environ", true));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->status.success());
  EXPECT_EQ(r->out.find(std::string(kToolSessionVariable)), std::string::npos) << r->out;
  EXPECT_NE(r->out.find("PATH="), std::string::npos) << r->out;
}

TEST(ProcessKeeper, WithoutAKeeperTheProgramGoesOn) {
  auto r = test::run_test_in_child("InChild.DISABLED_KeeperCannotStart", {});
  EXPECT_TRUE(r.passed) << r.output;
}

struct Started {
  pid_t keeper = 0, tool = 0, grandchild = 0, untagged = 0, own_session = 0, plain = 0;
  std::string token;
};

// Reads the child's output until its "@ids" line; false when it ends or goes quiet first.
bool read_ids(int fd, Started& run, std::string& seen) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  char buf[4096];
  for (;;) {
    auto at = seen.find("@ids ");
    if (at != std::string::npos && seen.find('\n', at) != std::string::npos) {
      std::istringstream in(seen.substr(at + 5));
      in >> run.keeper >> run.tool >> run.grandchild >> run.untagged >> run.own_session >>
          run.plain >> run.token;
      return run.plain > 0 && !run.token.empty();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
}

// However the program ends, the keeper stops its tools and what they started, then leaves; it
// touches neither the program's other children nor another run's tools.
TEST(ProcessKeeper, NoToolOutlivesTheProgramHoweverItEnds) {
  // No keeper runs in this process: its tool is another run's without a token, beside one that
  // carries another run's token.
  Command untagged_cmd = sh("exec sleep 1000", true);
  untagged_cmd.out = Stdio::Null;
  Command other_cmd = untagged_cmd;
  other_cmd.env = {{std::string(kToolSessionVariable), "0123456789abcdef0123456789abcdef"}};
  auto untagged = Child::spawn(untagged_cmd);
  auto other = Child::spawn(other_cmd);
  ASSERT_TRUE(untagged.ok() && other.ok());
  EXPECT_FALSE(has_variable(untagged->pid(), kToolSessionVariable))
      << "a tool carries a token though no keeper runs";

  struct Case {
    const char* how;
    bool killed;
  } cases[] = {
      {"the program's whole group killed", true},
      {"a normal exit", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto program = Child::spawn(test::test_in_child_command("InChild.DISABLED_KeeperRun", {}));
    ASSERT_TRUE(program.ok()) << program.error();
    UniqueFd out = program->take_stdout();
    Started run;
    std::string seen;
    if (!read_ids(out.get(), run, seen)) {
      program->kill_group();
      program->wait();
      FAIL() << "the program's side did not start its children:\n" << seen;
    }

    std::map<pid_t, Watched> tools;
    for (pid_t pid : {run.tool, run.grandchild, run.untagged, run.own_session})
      tools.try_emplace(pid, pid);
    Watched keeper(run.keeper), plain(run.plain);
    for (const auto& [pid, watched] : tools) ASSERT_TRUE(watched.opened()) << pid;
    ASSERT_TRUE(keeper.opened() && plain.opened());

    EXPECT_TRUE(has_entry(run.tool, run.token)) << "the tool carries no token";
    EXPECT_TRUE(has_entry(run.grandchild, run.token)) << "the tool's own child carries no token";
    EXPECT_FALSE(has_variable(run.untagged, kToolSessionVariable));
    EXPECT_FALSE(has_variable(run.plain, kToolSessionVariable)) << "a child that is no tool";
    std::string stat = proc_text(run.keeper, "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, parent, group;
    fields >> state >> parent >> group;
    EXPECT_EQ(group, std::to_string(run.keeper)) << "the keeper has no group of its own";
    auto fds = descriptors(run.keeper);
    EXPECT_EQ(fds.size(), 4u);
    for (int fd : {0, 1, 2}) EXPECT_EQ(fds[fd], "/dev/null") << fd;
    EXPECT_EQ(fds[3].rfind("pipe:", 0), 0u) << fds[3];

    if (c.killed) {
      // What a terminal or a logout sends reaches the keeper too; it must stay for the end.
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::kill(run.keeper, sig);
      program->kill_group();
      EXPECT_EQ(program->wait().signal, SIGKILL);
    } else {
      ::kill(program->pid(), SIGUSR1);
      std::string rest;
      EXPECT_TRUE(read_all(out.get(), rest));
      EXPECT_TRUE(program->wait().success()) << seen << rest;
    }
    for (const auto& [pid, watched] : tools)
      EXPECT_TRUE(eventually([&] { return watched.ended(); }, 3s)) << "tool process " << pid;
    EXPECT_TRUE(eventually([&] { return keeper.ended(); })) << "the keeper stayed";
    EXPECT_FALSE(plain.ended()) << "a child that is no tool was killed";
    plain.kill();
  }
  EXPECT_FALSE(untagged->wait_ended_for(0ms)) << "a tool without a token was killed";
  EXPECT_FALSE(other->wait_ended_for(0ms)) << "another run's tool was killed";
  untagged->kill_group();
  other->kill_group();
  untagged->wait();
  other->wait();
}

}  // namespace
}  // namespace kivo::platform
