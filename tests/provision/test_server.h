// A loopback HTTPS server (tests/fixtures/release_server.py) with a CA made for this test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kivo::test {

class TestServer {
 public:
  // Serves the files under root(); starts at once and waits until it listens.
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path ca_file() const { return tls_ / "ca.pem"; }
  // "https://127.0.0.1:PORT", optionally followed by modifier segments ("/_drip=10,60").
  std::string base(const std::string& modifiers = "") const;
  // Each request's path and user agent, in arrival order.
  struct Request {
    std::string path;
    std::string user_agent;
  };
  std::vector<Request> requests() const;
  // Writes a served file (creating folders).
  void put(const std::string& path, const std::string& content) const;

 private:
  TempDir dir_;
  std::filesystem::path root_, tls_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback proxy that tunnels HTTPS (tests/fixtures/connect_proxy.py).
class TestProxy {
 public:
  TestProxy();
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  // "http://127.0.0.1:PORT", as https_proxy takes it.
  std::string url() const;
  // Each tunnel's "HOST:PORT", in arrival order.
  std::vector<std::string> tunnels() const;

 private:
  TempDir dir_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Settings for an App that uses `server` as every endpoint, with a data and temp folder in `dir`.
Settings server_settings(const TestServer& server, const TempDir& dir,
                         const std::string& modifiers = "");

std::string fixture(const std::string& name);

// Fetch helpers still running for `server` (their address names it).
inline std::vector<ProcInfo> helpers_left(const TestServer& server) {
  std::vector<ProcInfo> left;
  for (auto& p : all_processes())
    if (p.cmdline.find("kivo-fetch") != std::string::npos &&
        p.cmdline.find(server.base()) != std::string::npos)
      left.push_back(p);
  return left;
}

}  // namespace kivo::test
