// A real web view showing a page of the test's own files over app://, with the real bridge and
// facilities behind it. Needs the display that main.cpp provides.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/bridge.h"
#include "shell/assets.h"

namespace kivo::test {

// An asset set built from plain files, compressed as the build does.
class TestAssets {
 public:
  explicit TestAssets(const std::map<std::string, std::string>& files);
  const shell::AssetSet& set() const { return set_; }

 private:
  std::vector<std::string> keys_, packed_;
  std::vector<shell::Asset> files_;
  shell::AssetSet set_;
};

// web/src/bridge.js as the page gets it.
std::string bridge_source();

// Spins the main loop until `done` or the limit (a generous one) passes; false on time-out.
bool spin_until(const std::function<bool()>& done, int limit_ms = 60000);

class PageFixture {
 public:
  // `command` handles the program commands (as the dispatcher would); facility commands go to
  // the real facilities. The page is loaded when the constructor returns.
  PageFixture(const std::map<std::string, std::string>& files,
              std::function<bool(std::string_view, Json, shell::ReplyFn)> command);
  ~PageFixture();

  // Runs an async function body in the page and returns its value as JSON (ASSERTs on errors).
  Json run(const std::string& body);

  // Reloads the page (as a WebDriver refresh does) and waits until its scripts have run.
  void reload();

  desktop::OutboundQueue& queue() { return *shared_->queue; }
  WebKitWebView* view() { return shared_->view; }
  const std::vector<std::string>& trace() const { return shared_->trace; }

 private:
  // What command threads and queued deliveries may still reach after the fixture is gone:
  // never freed, as in the application.
  struct Shared {
    WebKitWebView* view = nullptr;
    std::vector<std::string> trace;
    std::unique_ptr<desktop::OutboundQueue> queue;
    std::unique_ptr<desktop::Bridge> bridge;
  };

  // Starts a load with `start` and waits until the page's scripts have run.
  void wait_loaded(const std::function<void()>& start);

  TestAssets assets_;
  Shared* shared_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// The page most tests use: index.html loading /test.js, which exposes bridge.js as
// window.bridge.
std::map<std::string, std::string> bridge_page();

}  // namespace kivo::test
