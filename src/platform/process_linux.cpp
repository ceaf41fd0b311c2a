// Child processes on Linux: posix_spawn into a new process group, pidfds for waiting with a limit,
// and one background thread that reaps the children nobody waits for.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/keeper.h"
#include "platform/process.h"

extern char** environ;

namespace kivo::platform {

using Clock = std::chrono::steady_clock;

std::string ExitStatus::describe() const {
  if (exited) return "exit status: " + std::to_string(code);
  if (signal > 0) {
    const char* abbrev = ::sigabbrev_np(signal);
    std::string text = "signal: " + std::to_string(signal);
    if (abbrev) text += std::string(" (SIG") + abbrev + ")";
    return text;
  }
  return "unknown exit status";
}

namespace {

// The tool children not yet reaped, by process id (each leads its own group). An id leaves the
// list before its process is reaped, under the same lock as every kill of the list, so a kill
// never reaches a group whose id has been reused.
class ToolChildren {
 public:
  static ToolChildren& instance() {
    static ToolChildren* list = new ToolChildren;  // used by the reaper until _exit
    return *list;
  }
  bool refused() {
    std::lock_guard lock(mutex_);
    return refused_;
  }
  void refuse() {
    std::lock_guard lock(mutex_);
    refused_ = true;
  }
  void add(pid_t pid) {
    std::lock_guard lock(mutex_);
    live_.push_back(pid);
    // The end began between the spawn's check and here.
    if (refused_) ::kill(-pid, SIGKILL);
  }
  void forget(pid_t pid) {
    std::lock_guard lock(mutex_);
    std::erase(live_, pid);
  }
  void kill_all(std::optional<pid_t> spared) {
    std::lock_guard lock(mutex_);
    for (pid_t pid : live_)
      if (pid != spared) ::kill(-pid, SIGKILL);
  }

 private:
  std::mutex mutex_;
  std::vector<pid_t> live_;
  bool refused_ = false;
};

// Whether the child has ended, leaving it unreaped.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  return (rc == 0 && info.si_pid != 0) || (rc != 0 && errno == ECHILD);
}

// Children dropped before they were reaped. Never destroyed: its thread runs until _exit, past
// the destruction of statics.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper;
    return *reaper;
  }

  void adopt(pid_t pid, int pidfd) {
    {
      std::lock_guard lock(mutex_);
      pending_.emplace_back(pid, pidfd);
    }
    char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);  // a full pipe is wake enough
  }

 private:
  Reaper() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    try {
      std::thread([this] { loop(); }).detach();
    } catch (...) {
      // No thread: dropped children stay zombies until this process ends.
    }
  }

  void loop() {
    std::vector<std::pair<pid_t, int>> children;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        children.insert(children.end(), pending_.begin(), pending_.end());
        pending_.clear();
      }
      std::erase_if(children, [](const std::pair<pid_t, int>& c) {
        if (!has_ended(c.first)) return false;
        ToolChildren::instance().forget(c.first);
        int st = 0;
        retry_on_eintr([&] { return ::waitpid(c.first, &st, WNOHANG); });
        if (c.second >= 0) ::close(c.second);
        return true;  // reaped, or not ours to reap any more
      });
      fds.clear();
      fds.push_back({wake_[0], POLLIN, 0});
      bool without_pidfd = false;
      for (const auto& c : children) {
        if (c.second >= 0)
          fds.push_back({c.second, POLLIN, 0});
        else
          without_pidfd = true;
      }
      int timeout = (without_pidfd || wake_[0] < 0) ? 200 : -1;
      ::poll(fds.data(), fds.size(), timeout);
      char buf[64];
      while (wake_[0] >= 0 && ::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
  }

  std::mutex mutex_;
  std::vector<std::pair<pid_t, int>> pending_;
  int wake_[2] = {-1, -1};
};

ExitStatus status_from(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) {
    s.exited = true;
    s.code = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    s.signal = WTERMSIG(st);
  }
  return s;
}

// Moves a descriptor above the standard three, so that dup2 onto 0, 1 or 2 never meets itself.
int above_stdio(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return errno_error();
  UniqueFd r(above_stdio(p[0]));
  UniqueFd w(above_stdio(p[1]));
  if (!r || !w) return errno_error();
  return std::pair<UniqueFd, UniqueFd>(std::move(r), std::move(w));
}

std::string_view key_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string default_search_path() {
  char buf[256];
  size_t n = ::confstr(_CS_PATH, buf, sizeof buf);
  return (n > 0 && n <= sizeof buf) ? buf : "/bin:/usr/bin";
}

// This process's environment with the command's entries added or replacing, and its folders
// put first on PATH.
std::vector<std::string> build_environment(const Command& command) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view key = key_of(entry);
    bool overridden = std::any_of(command.env.begin(), command.env.end(),
                                  [&](const auto& kv) { return kv.first == key; });
    if (!overridden) env.emplace_back(entry);
  }
  for (const auto& kv : command.env) {
    const std::string& key = kv.first;  // clang 14 lets no lambda capture a structured binding
    auto same = [&](const std::string& e) { return key_of(e) == key; };
    std::erase_if(env, same);  // a key given twice: the last one wins
    env.push_back(key + "=" + kv.second);
  }
  if (!command.path_first.empty()) {
    auto it = std::find_if(env.begin(), env.end(),
                           [](const std::string& e) { return key_of(e) == "PATH"; });
    std::string rest = it != env.end() ? it->substr(5) : std::string();
    if (rest.empty()) rest = default_search_path();  // an empty PATH would mean the working folder
    std::string value = "PATH=";
    for (const auto& dir : command.path_first) value += dir.string() + ":";
    value += rest;
    if (it != env.end())
      *it = std::move(value);
    else
      env.push_back(std::move(value));
  }
  return env;
}

// The program to execute: a path as given (made absolute against our own working directory, so
// the child's working directory does not change its meaning), or a bare name found on PATH.
Result<std::string> resolve_program(const std::filesystem::path& program,
                                    const std::vector<std::string>& env) {
  std::string name = program.string();
  if (name.empty()) return error(error_text(ENOENT));
  if (name.find('/') != std::string::npos) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(program, ec);
    return ec ? name : abs.string();
  }
  std::string path_list;
  bool have_path = false;
  for (const auto& e : env) {
    if (key_of(e) == "PATH") {
      path_list = e.substr(5);
      have_path = true;
    }
  }
  if (!have_path) path_list = default_search_path();
  int err = ENOENT;
  size_t start = 0;
  for (;;) {
    size_t end = path_list.find(':', start);
    std::string dir = path_list.substr(start, end == std::string::npos ? end : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
      err = EACCES;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return error(error_text(err));
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_ok = false;
  bool attr_ok = false;
  SpawnSetup() {
    actions_ok = ::posix_spawn_file_actions_init(&actions) == 0;
    attr_ok = ::posix_spawnattr_init(&attr) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok) ::posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int poll_ms(Clock::duration left) {
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

}  // namespace

Result<Child> Child::spawn(const Command& command) {
  // exec cannot carry a NUL (it would cut the text short) nor an environment name with "=".
  auto has_nul = [](const std::string& t) { return t.find('\0') != std::string::npos; };
  bool invalid = has_nul(command.program.string()) ||
                 (command.cwd && has_nul(command.cwd->string())) ||
                 std::any_of(command.args.begin(), command.args.end(), has_nul) ||
                 std::any_of(command.env.begin(), command.env.end(), [&](const auto& kv) {
                   return has_nul(kv.first) || has_nul(kv.second) || kv.first.empty() ||
                          kv.first.find('=') != std::string::npos;
                 });
  if (invalid) return error(error_text(EINVAL));
  if (command.stop_at_exit && ToolChildren::instance().refused())
    return error(std::string(kToolsRefused));
  std::vector<std::string> env = build_environment(command);
  // The keeper finds this run's tools, and whatever they start, by this entry.
  if (std::string_view token = tool_session_entry(); command.stop_at_exit && !token.empty()) {
    std::erase_if(env, [&](const std::string& e) { return key_of(e) == key_of(token); });
    env.emplace_back(token);
  }
  auto program = resolve_program(command.program, env);
  if (!program) return std::move(program).take_error();

  SpawnSetup s;
  if (!s.actions_ok || !s.attr_ok) return error(error_text(ENOMEM));
  auto check = [](int rc) { return rc == 0; };
  bool ok = check(::posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0));

  UniqueFd out_read, err_read, out_write, err_write;
  auto stream = [&](Stdio how, int target, UniqueFd& reader, UniqueFd& writer) -> Status {
    if (how == Stdio::Null) {
      ok = ok &&
           check(::posix_spawn_file_actions_addopen(&s.actions, target, "/dev/null", O_WRONLY, 0));
    } else if (how == Stdio::Pipe) {
      auto p = make_pipe();
      if (!p) return std::move(p).take_error();
      reader = std::move(p->first);
      writer = std::move(p->second);
      ok = ok && check(::posix_spawn_file_actions_adddup2(&s.actions, writer.get(), target));
    }
    return Ok{};
  };
  if (auto r = stream(command.out, 1, out_read, out_write); !r) return std::move(r).take_error();
  if (auto r = stream(command.err, 2, err_read, err_write); !r) return std::move(r).take_error();
  // Everything above the standard three stays behind, close-on-exec or not.
  ok = ok && check(::posix_spawn_file_actions_addclosefrom_np(&s.actions, 3));
  if (command.cwd)
    ok = ok && check(::posix_spawn_file_actions_addchdir_np(&s.actions, command.cwd->c_str()));

  sigset_t mask, defaults;
  sigemptyset(&mask);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // this program ignores it; the tools must not inherit that
  ok = ok && check(::posix_spawnattr_setflags(
                 &s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  ok = ok && check(::posix_spawnattr_setpgroup(&s.attr, 0));
  ok = ok && check(::posix_spawnattr_setsigmask(&s.attr, &mask));
  ok = ok && check(::posix_spawnattr_setsigdefault(&s.attr, &defaults));
  if (!ok) return error(error_text(ENOMEM));

  std::vector<std::string> argv_text;
  argv_text.reserve(command.args.size() + 1);
  argv_text.push_back(command.program.string());
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program->c_str(), &s.actions, &s.attr, argv.data(), envp.data());
  if (rc != 0) return error(error_text(rc));

  Child child;
  child.pid_ = pid;
  child.tool_ = command.stop_at_exit;
  if (child.tool_) ToolChildren::instance().add(pid);
  // Through syscall: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++. Close-on-exec by
  // default; -1 on kernels without pidfds, where waits poll instead.
  child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  child.out_ = std::move(out_read);
  child.err_ = std::move(err_read);
  return child;
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      tool_(std::exchange(o.tool_, false)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      reaped_(std::exchange(o.reaped_, true)),
      status_(o.status_),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    release_to_reaper();
    pid_ = std::exchange(o.pid_, -1);
    tool_ = std::exchange(o.tool_, false);
    pidfd_ = std::exchange(o.pidfd_, -1);
    reaped_ = std::exchange(o.reaped_, true);
    status_ = o.status_;
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
  }
  return *this;
}

Child::~Child() { release_to_reaper(); }

void Child::release_to_reaper() {
  if (pid_ > 0 && !reaped_) {
    Reaper::instance().adopt(pid_, pidfd_);
  } else if (pidfd_ >= 0) {
    ::close(pidfd_);
  }
  pid_ = -1;
  pidfd_ = -1;
  reaped_ = true;
}

void Child::wait_ended() {
  if (pid_ <= 0 || reaped_) return;
  siginfo_t info{};
  retry_on_eintr(
      [&] { return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT); });
}

bool Child::wait_ended_for(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return true;
  auto deadline = Clock::now() + limit;
  for (;;) {
    if (has_ended(pid_)) return true;
    int ms = poll_ms(deadline - Clock::now());
    if (ms == 0) return false;
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
  }
}

ExitStatus Child::wait() {
  if (pid_ <= 0 || reaped_) return status_;
  if (tool_) {
    wait_ended();
    ToolChildren::instance().forget(pid_);
  }
  int st = 0;
  pid_t r = retry_on_eintr([&] { return ::waitpid(pid_, &st, 0); });
  status_ = r == pid_ ? status_from(st) : ExitStatus{};  // ECHILD: unknown, counted as failed
  reaped_ = true;
  if (pidfd_ >= 0) ::close(std::exchange(pidfd_, -1));
  return status_;
}

void Child::kill_group() {
  // Only while the leader is unreaped: its id, and so the group's, cannot have been reused.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, SIGKILL);
}

Status kill_process_group(pid_t pid) {
  if (pid <= 1) return error(error_text(EINVAL));  // kill(-1) would reach every process
  if (::kill(-pid, SIGKILL) != 0 && errno != ESRCH) return errno_error();
  return Ok{};
}

Status interrupt_process(pid_t pid) {
  if (pid <= 1) return error(error_text(EINVAL));
  if (::kill(pid, SIGINT) != 0 && errno != ESRCH) return errno_error();
  return Ok{};
}

void refuse_tool_children() { ToolChildren::instance().refuse(); }
bool tool_children_refused() { return ToolChildren::instance().refused(); }
void kill_tool_children(std::optional<pid_t> spared) { ToolChildren::instance().kill_all(spared); }

bool read_all(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    ssize_t n = retry_on_eintr([&] { return ::read(fd, buf, sizeof buf); });
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

Result<Output> run(const Command& command, std::optional<std::chrono::milliseconds> limit) {
  auto spawned = Child::spawn(command);
  if (!spawned) return std::move(spawned).take_error();
  Child& child = *spawned;
  UniqueFd fds[2] = {child.take_stdout(), child.take_stderr()};
  Output output;
  std::string* sinks[2] = {&output.out, &output.err};
  auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  auto left = [&] { return deadline - Clock::now(); };

  char buf[65536];
  while (fds[0] || fds[1]) {
    pollfd p[2];
    int idx[2];
    nfds_t n = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i]) {
        p[n] = {fds[i].get(), POLLIN, 0};
        idx[n++] = i;
      }
    }
    if (limit && poll_ms(left()) == 0) {
      output.timed_out = true;
      break;
    }
    if (retry_on_eintr([&] { return ::poll(p, n, limit ? poll_ms(left()) : -1); }) < 0) break;
    for (nfds_t k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      ssize_t got = retry_on_eintr([&] { return ::read(p[k].fd, buf, sizeof buf); });
      if (got > 0)
        sinks[idx[k]]->append(buf, static_cast<size_t>(got));
      else if (got == 0 || errno != EAGAIN)
        fds[idx[k]].reset();
    }
  }
  if (!output.timed_out && limit &&
      !child.wait_ended_for(
          std::chrono::ceil<std::chrono::milliseconds>(std::max(left(), Clock::duration::zero()))))
    output.timed_out = true;
  if (output.timed_out) child.kill_group();
  output.status = child.wait();
  return output;
}

Status spawn_detached(const Command& command) {
  auto child = Child::spawn(command);
  if (!child) return std::move(child).take_error();
  return Ok{};  // dropping the child hands it to the reaper
}

}  // namespace kivo::platform
