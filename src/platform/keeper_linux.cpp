// The keeper on Linux: a fork of the program that from then on makes only plain system calls (no
// allocation, no locks, no stdio), so it stays sound whatever the program's libraries were doing.
// Its whole life is one blocking read, then a sweep of /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/keeper.h"
#include "platform/system.h"

namespace kivo::platform {
namespace {

constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kEntryLength = kToolSessionVariable.size() + 1 + 2 * kTokenBytes;
// A pass that still finds tagged processes is followed by another after a pause, up to this
// long: a tool may have forked between two reads of /proc, and a process killed a moment ago can
// still show until it has finished exiting.
constexpr long kSweepLimitMs = 3000;
constexpr long kSweepPauseMs = 10;

// Written once, before any thread exists; read by every spawn after it.
char g_entry[kEntryLength + 1];
std::atomic<bool> g_running{false};

struct Sweep {
  pid_t self = 0;
  pid_t own_group = 0;
  pid_t program_group = 0;
  // The entry between two NULs, as it stands among the others in /proc/PID/environ.
  char needle[kEntryLength + 2] = {};
};

long now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void pause_ms(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// "/proc/PID/LEAF" into `out`, which holds 64 bytes.
void proc_path(char* out, pid_t pid, const char* leaf) {
  char digits[16];
  int n = 0;
  for (unsigned long v = static_cast<unsigned long>(pid); n == 0 || v > 0; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  std::memcpy(out, "/proc/", 6);
  char* p = out + 6;
  while (n > 0) *p++ = digits[--n];
  *p++ = '/';
  std::size_t leaf_length = std::strlen(leaf);
  std::memcpy(p, leaf, leaf_length + 1);
}

pid_t parse_pid(const char* text) {
  long v = 0;
  if (*text == '\0') return 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9' || v > 100000000) return 0;
    v = v * 10 + (*text - '0');
  }
  return static_cast<pid_t>(v);
}

struct ProcState {
  char state = '?';
  pid_t group = 0;
};

// The state and process group from /proc/PID/stat; false once the process is gone.
bool read_state(pid_t pid, ProcState& out) {
  char path[64];
  proc_path(path, pid, "stat");
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = retry_on_eintr([&] { return ::read(fd, buf, sizeof buf - 1); });
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // "PID (NAME) S PPID PGRP ...": the name may hold anything, ")" included.
  const char* p = nullptr;
  for (ssize_t i = n - 1; i >= 0 && !p; --i)
    if (buf[i] == ')') p = buf + i;
  if (!p || p[1] != ' ' || p[2] == '\0') return false;
  out.state = p[2];
  p += 3;
  long fields[2] = {0, 0};
  for (long& field : fields) {
    while (*p == ' ') ++p;
    bool negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; ++p) field = field * 10 + (*p - '0');
    if (negative) field = -field;
  }
  out.group = static_cast<pid_t>(fields[1]);
  return true;
}

bool ended(const ProcState& s) { return s.state == 'Z' || s.state == 'X'; }

// Whether the process's environment holds this run's token. One of another user, or one that has
// just ended, reads as empty.
bool carries_token(const Sweep& s, pid_t pid) {
  char path[64];
  proc_path(path, pid, "environ");
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr std::size_t kChunk = 8192;
  constexpr std::size_t kNeedle = sizeof s.needle;
  constexpr std::size_t kCarry = kNeedle - 1;  // what a match across two reads can have seen
  char buf[kCarry + kChunk + 1];
  buf[0] = '\0';  // as if a NUL came before the first entry
  std::size_t have = 1;
  bool found = false;
  for (bool end = false; !found && !end;) {
    ssize_t n = retry_on_eintr([&] { return ::read(fd, buf + have, kChunk); });
    if (n > 0) {
      have += static_cast<std::size_t>(n);
    } else {
      end = true;
      buf[have++] = '\0';  // and after the last one
    }
    found = ::memmem(buf, have, s.needle, kNeedle) != nullptr;
    if (have > kCarry) {
      std::memmove(buf, buf + have - kCarry, kCarry);
      have = kCarry;
    }
  }
  ::close(fd);
  return found;
}

// A group that a tool leads or led: never the keeper's, the program's, or one whose live leader
// is no tool of this run.
bool tools_group(const Sweep& s, pid_t group, pid_t member) {
  if (group <= 1 || group == s.own_group || group == s.program_group) return false;
  if (group == member) return true;
  ProcState leader;
  if (!read_state(group, leader) || ended(leader)) return true;
  return carries_token(s, group);
}

// SIGKILL to the process, and to its group when that is a tool's, if it carries the token.
bool stop_if_tagged(const Sweep& s, pid_t pid) {
  // Pins the process: a signal sent through it can reach no later process given the same id.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0 && errno == ESRCH) return false;
  ProcState st;
  bool tagged = read_state(pid, st) && !ended(st) && carries_token(s, pid);
  if (tagged) {
    if (tools_group(s, st.group, pid)) ::kill(-st.group, SIGKILL);
    if (pidfd >= 0)
      ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    else
      ::kill(pid, SIGKILL);
  }
  if (pidfd >= 0) ::close(pidfd);
  return tagged;
}

// One pass over /proc; answers how many tagged processes it found.
int sweep_once(const Sweep& s) {
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int found = 0;
  alignas(dirent64) char buf[8192];
  for (;;) {
    ssize_t n = retry_on_eintr([&] { return ::getdents64(dir, buf, sizeof buf); });
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      unsigned short length = 0;
      std::memcpy(&length, buf + off + offsetof(dirent64, d_reclen), sizeof length);
      pid_t pid = parse_pid(buf + off + offsetof(dirent64, d_name));
      off += length;
      if (length == 0) break;
      if (pid > 0 && pid != s.self && stop_if_tagged(s, pid)) ++found;
    }
  }
  ::close(dir);
  return found;
}

// Closes the descriptors from `first` to `last`.
void close_from_to(unsigned first, unsigned last) {
  if (first > last || ::close_range(first, last, 0) == 0) return;
  rlimit limit{};
  unsigned open_max = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < open_max)
    open_max = static_cast<unsigned>(limit.rlim_cur);
  for (unsigned fd = first; fd <= last && fd < open_max; ++fd) ::close(static_cast<int>(fd));
}

// Standard streams on /dev/null (no terminal or pipe of whoever started the program stays held),
// the pipe's read end, nothing else: the program's write end above all.
int keep_only(int read_end) {
  if (read_end <= 2) read_end = ::fcntl(read_end, F_DUPFD, 3);
  if (read_end < 0) ::_exit(1);
  int null = ::open("/dev/null", O_RDWR);
  for (int target = 0; target <= 2; ++target)
    if (null >= 0 && null != target) ::dup2(null, target);
  if (read_end != 3 && ::dup2(read_end, 3) == 3) read_end = 3;
  close_from_to(3, static_cast<unsigned>(read_end) - 1);
  close_from_to(static_cast<unsigned>(read_end) + 1, ~0U);
  return read_end;
}

[[noreturn]] void keep(int read_end, Sweep& s) {
  // A terminal's Ctrl+C or a logout reaches the program too, which then ends cleanly and closes
  // the pipe: the keeper has to be there for that.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
    ::sigaction(sig, &ignore, nullptr);
  // A group of its own: a kill of the program's whole group must leave the one that cleans up.
  ::setpgid(0, 0);
  s.self = ::getpid();
  s.own_group = ::getpgrp();
  [[maybe_unused]] int rc = ::chdir("/");
  int fd = keep_only(read_end);
  // Last: whoever sees the name sees a keeper that is ready.
  ::prctl(PR_SET_NAME, "kivo-keeper", 0, 0, 0);
  for (;;) {
    char byte;
    ssize_t n = ::read(fd, &byte, 1);
    if (n == 0) break;
    // Without its pipe the keeper cannot tell that the program has ended: it touches nothing.
    if (n < 0 && errno != EINTR) ::_exit(1);
  }
  for (long deadline = now_ms() + kSweepLimitMs; sweep_once(s) > 0 && now_ms() < deadline;)
    pause_ms(kSweepPauseMs);
  ::_exit(0);
}

Status start_once() {
  unsigned char token[kTokenBytes];
  for (std::size_t got = 0; got < sizeof token;) {
    ssize_t n = ::getrandom(token + got, sizeof token - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno_error();
    got += static_cast<std::size_t>(n);
  }
  char entry[kEntryLength + 1];
  std::memcpy(entry, kToolSessionVariable.data(), kToolSessionVariable.size());
  char* p = entry + kToolSessionVariable.size();
  *p++ = '=';
  for (unsigned char byte : token) {
    *p++ = "0123456789abcdef"[byte >> 4];
    *p++ = "0123456789abcdef"[byte & 15];
  }
  *p = '\0';

  Sweep sweep;
  sweep.needle[0] = '\0';
  std::memcpy(sweep.needle + 1, entry, kEntryLength);
  sweep.needle[kEntryLength + 1] = '\0';
  sweep.program_group = ::getpgrp();

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno_error();
  pid_t pid = ::fork();
  if (pid == 0) keep(fds[0], sweep);
  int saved = errno;
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    return error(error_text(saved));
  }
  // fds[1] stays open, unused, for as long as this process lives.
  std::memcpy(g_entry, entry, sizeof entry);
  g_running.store(true, std::memory_order_release);
  return Ok{};
}

}  // namespace

Status start_keeper() {
  static const Status outcome = start_once();
  return outcome;
}

std::string_view tool_session_entry() {
  if (!g_running.load(std::memory_order_acquire)) return {};
  return std::string_view(g_entry, kEntryLength);
}

}  // namespace kivo::platform
