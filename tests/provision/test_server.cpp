/*
 * Starts the Python fixtures used by provisioning tests as child processes: a loopback HTTPS
 * release server and a tunnelling proxy, each working in its own temporary folder. start_fixture
 * launches the script with its stdout on a pipe and reads the listening port from the first line
 * the script prints. The TestServer constructor makes the CA and certificate files with a shell
 * script before it starts the server, because the server is given the certificate and key paths.
 * Both fixtures write one log line per request or tunnel, and the accessors re-read that log on
 * each call. The destructors stop the child with SIGTERM and reap it.
 */
#include "test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

// Handed to posix_spawnp so the fixture gets this process's environment.
extern char** environ;

namespace kivo::test {

// Paths come from the compile-time KIVO_TEST_FIXTURES folder; nothing checks that the file exists.
std::string fixture(const std::string& name) {
  return std::string(KIVO_TEST_FIXTURES) + "/" + name;
}

namespace {
// Starts a Python fixture that prints its port on its first line; answers the port.
int start_fixture(const std::string& script_name, std::vector<std::string> args, pid_t& pid) {
  // The pipe is close-on-exec, but dup2 onto fd 1 gives the copy no such flag, so the child sees
  // the write end only as its stdout.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // posix_spawnp needs non-const char* arguments, so every string lives in a local or in the
  // by-value args until the spawn returns.
  std::string python = "python3", script = fixture(script_name);
  std::vector<char*> argv = {python.data(), script.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = ::posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end is already closed, so a child that exits without printing gives
  // end-of-file here instead of a hang.
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("could not start " + script_name);
  }
  std::string line;
  // Reads in 64-byte chunks until a newline arrives; a 60-second poll timeout, a poll error or
  // end-of-file stops early with whatever has been read.
  while (line.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    char buf[64];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // atoi stops at the newline, so "43127\n" gives 43127; an empty or non-numeric line gives 0,
  // which is reported as a failed start.
  int port = std::atoi(line.c_str());
  if (port <= 0) throw std::runtime_error(script_name + " did not start");
  return port;
}

// pid_ stays -1 until a spawn succeeds, so the signal and waitpid are skipped when no child was
// started.
void stop_fixture(pid_t pid) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    int status;
    ::waitpid(pid, &status, 0);
  }
}
}  // namespace

// The log is created empty before the server starts, so requests() returns an empty list rather
// than failing to open the file.
TestServer::TestServer() {
  root_ = dir_ / "root";
  tls_ = dir_ / "tls";
  log_ = dir_ / "requests.log";
  std::filesystem::create_directories(root_);
  write_file(log_, "");
  auto made = run_shell("sh '" + fixture("make_test_tls.sh") + "' '" + tls_.string() + "'");
  if (made.code != 0) throw std::runtime_error("could not make the test CA");

  port_ = start_fixture("release_server.py",
                        {"--root", root_.string(), "--cert", (tls_ / "server.pem").string(),
                         "--key", (tls_ / "server.key").string(), "--log", log_.string()},
                        pid_);
}

TestServer::~TestServer() { stop_fixture(pid_); }

std::string TestServer::base(const std::string& modifiers) const {
  return "https://127.0.0.1:" + std::to_string(port_) + modifiers;
}

// Each log line is "path<TAB>user agent"; a line without a tab becomes the path with an empty user
// agent, e.g. "/a\tcurl" gives {"/a", "curl"}.
std::vector<TestServer::Request> TestServer::requests() const {
  std::vector<Request> list;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    list.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  return list;
}

// path is resolved under root_, so "x/y.txt" is served at base() + "/x/y.txt".
void TestServer::put(const std::string& path, const std::string& content) const {
  write_file(root_ / path, content);
}

// Same start-up pattern as TestServer, without TLS files: the proxy only needs its log path.
TestProxy::TestProxy() {
  log_ = dir_ / "tunnels.log";
  write_file(log_, "");
  port_ = start_fixture("connect_proxy.py", {"--log", log_.string()}, pid_);
}

TestProxy::~TestProxy() { stop_fixture(pid_); }

std::string TestProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// One tunnel per log line, kept verbatim.
std::vector<std::string> TestProxy::tunnels() const {
  std::vector<std::string> list;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) list.push_back(line);
  return list;
}

// Only the temp folder is created here, not the data folder; every named endpoint gets the same
// base URL, so the modifiers apply to all three.
Settings server_settings(const TestServer& server, const TempDir& dir,
                         const std::string& modifiers) {
  Settings s;
  s.data_dir = dir / "data";
  s.temp_dir = dir / "tmp";
  std::filesystem::create_directories(*s.temp_dir);
  for (const char* name : {"github", "github-api", "publisher"})
    s.endpoints[name] = server.base(modifiers);
  s.ca_file = server.ca_file();
  return s;
}

}  // namespace kivo::test
