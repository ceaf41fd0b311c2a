// What the back end needs of whoever hosts it: the desktop window, kivoctl or a test.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace kivo {

// Overrides for tests and kivoctl. The shipping program leaves every field empty.
struct Settings {
  std::optional<std::filesystem::path> data_dir;              // stands for the per-user data folder
  std::optional<std::filesystem::path> temp_dir;              // stands for the temporary folder
  std::map<std::string, std::string, std::less<>> endpoints;  // name -> base URL
  std::optional<std::filesystem::path> ca_file;               // extra trusted CA for TLS
  std::optional<std::filesystem::path> fetch_helper;          // stands for the fetch helper program
  // Stands for each request's own time limit, for tests whose answer must not depend on how
  // busy the machine is.
  std::optional<std::chrono::milliseconds> request_limit;
};

class App {
 public:
  explicit App(Settings settings = {}) : settings_(std::move(settings)) {}
  virtual ~App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Delivers an event to every listener of every page. Never blocks; a failure is dropped
  // inside, so that no caller has to catch one.
  virtual void emit(std::string_view event, const OrderedJson& payload) noexcept = 0;

  // Ends the program with the code, through the same path as the tray's quit item.
  virtual void request_exit(int code) = 0;

  // The application's own folder under the per-user data folder ("…/com.dorvane.clipferry").
  // Fails with the platform's text ("unknown path") when no data folder can be found.
  Result<std::filesystem::path> local_data_dir() const;

  // A private per-user temporary folder, created on demand.
  Result<std::filesystem::path> temp_dir() const;

  // Base URL of a network endpoint ("github", "github-api", "publisher").
  std::string endpoint(std::string_view name) const;

  const std::optional<std::filesystem::path>& ca_file() const { return settings_.ca_file; }
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
};

}  // namespace kivo
