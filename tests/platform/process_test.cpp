#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kivo::platform {
namespace {

using namespace std::chrono_literals;
using test::eventually;

Command sh(const std::string& script) {
  Command c;
  c.program = "/bin/sh";
  c.args = {"-c", script};
  return c;
}

// Reads to end of file, failing instead of hanging when it does not come.
bool read_to_eof(int fd, std::string& out, std::chrono::milliseconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

bool gone_or_not_our_zombie(pid_t pid) {
  test::ProcInfo info;
  return !test::read_proc(pid, info) || info.ppid != ::getpid() || info.state != 'Z';
}

bool dead(pid_t pid) {
  test::ProcInfo info;
  return !test::read_proc(pid, info) || info.state == 'Z';
}

// This program ignores SIGPIPE; a tool must start with the default action, and with no signal
// blocked.
TEST(InChild, DISABLED_SignalsReset) {
  ::signal(SIGPIPE, SIG_IGN);
  auto r = run(sh("grep -E '^Sig(Ign|Blk)' /proc/self/status"));
  ASSERT_TRUE(r.ok()) << r.error();
  for (const auto& l : lines(r->out)) {
    auto mask = std::stoull(l.substr(l.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << l;
    if (l.rfind("SigBlk", 0) == 0) {
      EXPECT_EQ(mask, 0u) << l;
    }
  }
}

TEST(Process, SignalsReset) {
  auto r = test::run_test_in_child("InChild.DISABLED_SignalsReset", {});
  EXPECT_TRUE(r.passed) << r.output;
}

TEST(Process, OwnGroupAndNullStdin) {
  auto r = run(sh("echo $$; cut -d' ' -f5 /proc/$$/stat; readlink /proc/self/fd/0; cat"));
  ASSERT_TRUE(r.ok()) << r.error();
  auto l = lines(r->out);
  ASSERT_EQ(l.size(), 3u) << r->out;
  EXPECT_EQ(l[0], l[1]) << "the child leads its own process group";
  EXPECT_NE(l[1], std::to_string(::getpgrp()));
  EXPECT_EQ(l[2], "/dev/null");
  EXPECT_TRUE(r->status.success());
}

TEST(Process, OutputStatusAndBothPipesAtOnce) {
  auto r = run(sh("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_TRUE(r->status.exited);
  EXPECT_EQ(r->status.code, 3);
  EXPECT_FALSE(r->status.success());
  EXPECT_EQ(r->status.describe(), "exit status: 3");
  EXPECT_FALSE(r->timed_out);

  // More than a pipe holds, on the second pipe first: reading one pipe at a time would deadlock.
  auto big = run(sh("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero"));
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big->err.size(), 3000000u);
  EXPECT_EQ(big->out.size(), 2000000u);
  EXPECT_TRUE(big->status.success());
}

TEST(Process, StreamsNullAndInherit) {
  Command c = sh("echo to-null; echo also >&2");
  c.out = Stdio::Null;
  c.err = Stdio::Null;
  auto r = run(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, "");
  EXPECT_TRUE(r->status.success());
}

TEST(Process, ForkingChildsWholeGroupIsKilled) {
  auto child = Child::spawn(sh("sleep 1000 & echo $!; wait"));
  ASSERT_TRUE(child.ok()) << child.error();
  UniqueFd out = child->take_stdout();
  std::string first;
  char c;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') first += c;
  pid_t grandchild = std::stoi(first);
  ASSERT_FALSE(dead(grandchild));

  child->kill_group();
  ExitStatus st = child->wait();
  EXPECT_FALSE(st.exited);
  EXPECT_EQ(st.signal, SIGKILL);
  EXPECT_FALSE(st.success()) << "a killed child never counts as success";
  EXPECT_EQ(st.describe(), "signal: 9 (SIGKILL)");
  EXPECT_TRUE(eventually([&] { return dead(grandchild); })) << "the grandchild survived";
  std::string rest;
  EXPECT_TRUE(read_to_eof(out.get(), rest)) << "the grandchild still holds the pipe";
}

TEST(Process, KillProcessGroupByIdAndItsGuards) {
  auto child = Child::spawn(sh("sleep 1000 & wait"));
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_TRUE(kill_process_group(child->pid()).ok());
  EXPECT_EQ(child->wait().signal, SIGKILL);
  // 0 and 1 would name our own group or every process.
  for (pid_t bad : {0, 1, -1, -42}) {
    auto s = kill_process_group(bad);
    ASSERT_FALSE(s.ok()) << bad;
    EXPECT_EQ(s.error(), "Invalid argument");
  }
}

// A second child started while the first one runs must hold nothing of the first one's: the first
// one's reader then sees end of file as soon as the first one ends.
TEST(Process, NoDescriptorLeaksBetweenChildren) {
  auto first = Child::spawn(sh("echo first; exec sleep 1000"));
  ASSERT_TRUE(first.ok()) << first.error();
  Command second_cmd = sh("exec sleep 1000");
  second_cmd.out = Stdio::Null;
  auto second = Child::spawn(second_cmd);
  ASSERT_TRUE(second.ok()) << second.error();

  UniqueFd out = first->take_stdout();
  std::string text;
  char c;
  while (::read(out.get(), &c, 1) == 1 && c != '\n') text += c;
  EXPECT_EQ(text, "first");
  first->kill_group();
  EXPECT_TRUE(read_to_eof(out.get(), text)) << "the second child holds the first one's pipe";
  EXPECT_FALSE(dead(second->pid()));
  first->wait();
  second->kill_group();
  second->wait();
}

TEST(Process, OnlyTheStandardStreamsAreInherited) {
  // Even a descriptor opened without close-on-exec stays behind.
  UniqueFd stray(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(stray);
  auto r = run(sh("ls /proc/self/fd"));
  ASSERT_TRUE(r.ok()) << r.error();
  auto fds = lines(r->out);
  std::set<std::string> got(fds.begin(), fds.end());
  // ls itself holds the listed folder open as 3.
  EXPECT_EQ(got, (std::set<std::string>{"0", "1", "2", "3"})) << r->out;
}

TEST(Process, ConcurrentSpawnsNeverShareAPipe) {
  // Long-lived children started on one thread while another keeps running short ones through
  // pipes: a write end leaking into a long-lived child would keep a short one's reader waiting.
  std::atomic<bool> stop = false;
  std::vector<Child> sleepers;
  std::thread spawner([&] {
    Command c = sh("exec sleep 1000");
    c.out = Stdio::Null;
    c.err = Stdio::Null;
    while (!stop && sleepers.size() < 200) {
      auto ch = Child::spawn(c);
      if (ch) sleepers.push_back(std::move(*ch));
    }
  });
  int finished = 0;
  for (int i = 0; i < 100; ++i) {
    auto ch = Child::spawn(sh("echo x"));
    ASSERT_TRUE(ch.ok()) << ch.error();
    UniqueFd out = ch->take_stdout();
    std::string text;
    if (read_to_eof(out.get(), text, 20s) && text == "x\n") ++finished;
    ch->wait();
  }
  stop = true;
  spawner.join();
  for (auto& s : sleepers) {
    s.kill_group();
    s.wait();
  }
  EXPECT_EQ(finished, 100);
}

TEST(Process, RunLimitKillsTheGroup) {
  // The grandchild holds the pipes too: without the group kill, run would wait for it.
  // The limit also counts the shell's own start, which a loaded machine can stretch past a
  // short limit before anything is printed: each try must be killed, and the output written
  // before the kill must be kept once the shell got that far.
  bool kept = false;
  for (auto limit : {300ms, 1000ms, 3000ms, 10000ms}) {
    auto r = run(sh("sleep 1000 & echo started; wait"), limit);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->status.signal, SIGKILL);
    EXPECT_FALSE(r->status.success());
    ASSERT_TRUE(r->out.empty() || r->out == "started\n") << r->out;
    if (r->out == "started\n") {
      kept = true;
      break;
    }
  }
  EXPECT_TRUE(kept) << "no try kept the output written before the limit";

  auto quick = run(sh("echo done"), 30s);
  ASSERT_TRUE(quick.ok()) << quick.error();
  EXPECT_FALSE(quick->timed_out);
  EXPECT_TRUE(quick->status.success());
  EXPECT_EQ(quick->out, "done\n");

  // Output closed early but the process goes on: the limit still applies to its end.
  Command closed = sh("exec >/dev/null 2>&1; sleep 1000");
  auto c = run(closed, 300ms);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(c->timed_out);
  EXPECT_FALSE(c->status.success());
}

TEST(Process, WaitEndedThenWait) {
  auto child = Child::spawn(sh("exit 7"));
  ASSERT_TRUE(child.ok()) << child.error();
  child->wait_ended();
  test::ProcInfo info;
  ASSERT_TRUE(test::read_proc(child->pid(), info)) << "reaped too early: the id could be reused";
  EXPECT_EQ(info.state, 'Z');
  EXPECT_TRUE(child->wait_ended_for(0ms));
  ExitStatus st = child->wait();
  EXPECT_TRUE(st.exited);
  EXPECT_EQ(st.code, 7);
  EXPECT_EQ(child->wait().code, 7) << "a second wait gives the same status";
  EXPECT_TRUE(gone_or_not_our_zombie(child->pid()));

  auto sleeper = Child::spawn(sh("exec sleep 1000"));
  ASSERT_TRUE(sleeper.ok()) << sleeper.error();
  EXPECT_FALSE(sleeper->wait_ended_for(50ms));
  sleeper->kill_group();
  EXPECT_TRUE(sleeper->wait_ended_for(30s));
  EXPECT_EQ(sleeper->wait().signal, SIGKILL);
}

TEST(Process, DroppedChildIsReapedNotKilled) {
  pid_t ended, running;
  {
    auto a = Child::spawn(sh("exit 0"));
    ASSERT_TRUE(a.ok()) << a.error();
    ended = a->pid();
    Command c = sh("exec sleep 1000");
    c.out = Stdio::Null;
    auto b = Child::spawn(c);
    ASSERT_TRUE(b.ok()) << b.error();
    running = b->pid();
    Child moved = std::move(*b);  // the moved-from handle owns nothing
  }
  EXPECT_TRUE(eventually([&] { return gone_or_not_our_zombie(ended); })) << "left a zombie";
  test::ProcInfo info;
  ASSERT_TRUE(test::read_proc(running, info));
  EXPECT_NE(info.state, 'Z') << "dropping a handle must not end the child";
  ASSERT_TRUE(kill_process_group(running).ok());
  EXPECT_TRUE(eventually([&] { return gone_or_not_our_zombie(running); })) << "left a zombie";

  ASSERT_TRUE(spawn_detached(sh("exit 0")).ok());
  EXPECT_TRUE(eventually([] {
    for (const auto& p : test::children_of(::getpid()))
      if (p.state == 'Z') return false;
    return true;
  }));
}

// The program's end: every tool child's group goes, whether waited for, dropped to the reaper or
// reaped already; other children stay, and no tool starts afterwards.
TEST(InChild, DISABLED_ToolChildrenEndWithTheProgram) {
  auto start = [](const std::string& script, bool tool) {
    Command c = sh(script);
    c.stop_at_exit = tool;
    c.out = Stdio::Pipe;
    return Child::spawn(c);
  };
  auto first_line = [](Child& child) {
    UniqueFd out = child.take_stdout();
    std::string line;
    char c;
    while (::read(out.get(), &c, 1) == 1 && c != '\n') line += c;
    return line.empty() ? -1 : std::stoi(line);
  };
  auto waited = start("sleep 1000 & echo $!; wait", true);
  ASSERT_TRUE(waited.ok()) << waited.error();
  pid_t grandchild = first_line(*waited);
  pid_t dropped_pid;
  {
    auto dropped = start("echo $$; exec sleep 1000", true);
    ASSERT_TRUE(dropped.ok()) << dropped.error();
    dropped_pid = first_line(*dropped);
  }
  auto finished = start("exit 0", true);
  ASSERT_TRUE(finished.ok()) << finished.error();
  finished->wait();
  auto other = start("echo $$; exec sleep 1000", false);
  ASSERT_TRUE(other.ok()) << other.error();
  pid_t other_pid = first_line(*other);

  EXPECT_FALSE(tool_children_refused());
  refuse_tool_children();
  EXPECT_TRUE(tool_children_refused());
  kill_tool_children();
  EXPECT_EQ(waited->wait().signal, SIGKILL);
  EXPECT_TRUE(eventually([&] { return dead(grandchild); })) << "the tool's own child survived";
  EXPECT_TRUE(eventually([&] { return gone_or_not_our_zombie(dropped_pid); }));
  EXPECT_FALSE(dead(other_pid)) << "a child that is no tool was killed";

  auto refused = start("exit 0", true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kToolsRefused);
  auto plain = start("exit 0", false);
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_TRUE(plain->wait().success());
  other->kill_group();
  other->wait();
}

TEST(Process, ToolChildrenEndWithTheProgram) {
  auto r = test::run_test_in_child("InChild.DISABLED_ToolChildrenEndWithTheProgram", {});
  EXPECT_TRUE(r.passed) << r.output;
}

TEST(Process, StartFailuresGiveTheSystemsText) {
  test::TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\n", 0644);
  struct Case {
    std::string program;
    std::optional<std::string> cwd;
    std::string text;
  } cases[] = {
      {"/nonexistent/tool", {}, "No such file or directory"},
      {"kivo-no-such-program", {}, "No such file or directory"},
      {"", {}, "No such file or directory"},
      {(dir / "not-executable").string(), {}, "Permission denied"},
      {"/bin/sh", (dir / "missing").string(), "No such file or directory"},
      {std::string("/bin/sh\0x", 9), {}, "Invalid argument"},
  };
  for (const auto& c : cases) {
    Command cmd;
    cmd.program = c.program;
    cmd.cwd = c.cwd;
    auto r = Child::spawn(cmd);
    ASSERT_FALSE(r.ok()) << c.program;
    EXPECT_EQ(r.error(), c.text) << c.program;
    auto o = run(cmd);
    ASSERT_FALSE(o.ok()) << c.program;
    EXPECT_EQ(o.error(), c.text) << c.program;
  }
  Command nul = sh("true");
  nul.args.push_back(std::string("a\0b", 3));
  EXPECT_EQ(run(nul).error(), "Invalid argument");
}

TEST(Process, WorkingDirectory) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "with space");
  Command c;
  c.program = "pwd";  // a bare name, found on PATH
  c.cwd = dir / "with space";
  auto r = run(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, (dir / "with space").string() + "\n");
}

}  // namespace
}  // namespace kivo::platform
