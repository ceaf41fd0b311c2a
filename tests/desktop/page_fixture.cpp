#include "page_fixture.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "desktop/facilities.h"
#include "desktop/main_loop.h"
#include "desktop/webview.h"
#include "shell/context.h"
#include "support/temp_dir.h"

namespace kivo::test {

TestAssets::TestAssets(const std::map<std::string, std::string>& files) {
  for (const auto& [key, plain] : files) {
    // `size` goes in as the buffer's capacity and comes back as the compressed length, which the
    // resize below trims to.
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    // Every packed_ string is in place before any Asset points at one. A later push_back could
    // reallocate packed_ and move the strings, and short strings keep their bytes inside the
    // string object.
    keys_.push_back(key);
    packed_.push_back(std::move(out));
  }
  // The fourth field is the uncompressed length, taken from the plain file under the same key.
  for (size_t i = 0; i < keys_.size(); ++i)
    files_.push_back(shell::Asset{keys_[i],
                                  reinterpret_cast<const unsigned char*>(packed_[i].data()),
                                  packed_[i].size(), files.at(keys_[i]).size()});
  set_ = shell::AssetSet{files_, ""};
}

std::string bridge_source() {
  // The fixtures folder need not exist yet: resolve the path lexically.
  auto path =
      (std::filesystem::path(KIVO_TEST_FIXTURES) / "../../web/src/bridge.js").lexically_normal();
  std::string source = read_file(path);
  // An empty source is reported but still returned, so the test goes on and shows its own failures
  // as well.
  EXPECT_FALSE(source.empty()) << path;
  return source;
}

// index.html loads /test.js as a module; it imports /bridge.js and exposes it as window.bridge.
std::map<std::string, std::string> bridge_page() {
  return {
      {"/index.html",
       "<!doctype html><html><head><meta charset=\"utf-8\">"
       "<script type=\"module\" src=\"/test.js\"></script></head><body>bridge test</body></html>"},
      {"/test.js", "import * as bridge from '/bridge.js'; window.bridge = bridge;"},
      {"/bridge.js", bridge_source()},
  };
}

bool spin_until(const std::function<bool()>& done, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // A ticking source, so that a blocking iteration always comes back to look.
  guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  // Asked once more, so a condition met just as the deadline passes still counts as success.
  return done();
}

PageFixture::PageFixture(const std::map<std::string, std::string>& files,
                         std::function<bool(std::string_view, Json, shell::ReplyFn)> command)
    : assets_(files) {
  // A function-local static, so GTK is initialised once per process and later fixtures reuse the
  // result.
  static bool initialised = gtk_init_check(nullptr, nullptr);
  EXPECT_TRUE(initialised) << "no display";

  // Kept reachable for the rest of the process (not a leak to LeakSanitizer either).
  static std::vector<std::unique_ptr<Shared>> kept;
  // The Shared block is never freed, so queue deliveries and command threads that outlive this
  // fixture still reach valid memory.
  shared_ = kept.emplace_back(std::make_unique<Shared>()).get();
  Shared* shared = shared_;
  shared->queue = std::make_unique<desktop::OutboundQueue>(
      desktop::run_on_main_loop, [shared](std::vector<std::string> texts) {
        // The destructor nulls `view`, so deliveries that arrive after it send nothing.
        if (shared->view) desktop::send_to_page(shared->view, texts);
      });
  desktop::Bridge::Routes routes;
  routes.command = std::move(command);
  routes.facility = [](std::string_view c, const Json& args, shell::ReplyFn reply) {
    return desktop::run_facility(nullptr, c, args, std::move(reply));
  };
  // Records each command name the bridge traces, in order, for trace().
  routes.trace = [shared](std::string_view c) { shared->trace.emplace_back(c); };
  shared->bridge = std::make_unique<desktop::Bridge>(*shared->queue, shell::WindowConfig{}.label,
                                                     std::move(routes));

  desktop::WebViewOptions options;
  options.assets = &assets_.set();
  context_ = desktop::new_web_context(options);
  WebKitWebView* view = desktop::new_web_view(context_, shared->bridge.get(), false);
  shared->view = view;
  // An offscreen window lets the view be shown and loaded without putting anything on the display.
  window_ = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
  gtk_widget_show_all(window_);
  wait_loaded(
      [view] { webkit_web_view_load_uri(view, desktop::page_address("index.html").c_str()); });
}

void PageFixture::reload() {
  wait_loaded([view = shared_->view] { webkit_web_view_reload(view); });
}

void PageFixture::wait_loaded(const std::function<void()>& start) {
  bool loaded = false;
  // Connected before start() so that a fast load cannot finish unseen. It is disconnected
  // afterwards because it writes through a pointer to the local `loaded`.
  gulong handler = g_signal_connect(shared_->view, "load-changed",
                                    G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                                      if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
                                    }),
                                    &loaded);
  start();
  EXPECT_TRUE(spin_until([&] { return loaded; })) << "the page did not load";
  g_signal_handler_disconnect(shared_->view, handler);
  // The load can finish before the page's deferred module scripts have run.
  EXPECT_TRUE(spin_until([&] { return run("return document.readyState;") == "complete"; }))
      << "the page's scripts did not finish";
}

// The view is cleared before the window is destroyed, so queued sends stop touching the widget.
// The context is released last.
PageFixture::~PageFixture() {
  shared_->view = nullptr;
  gtk_widget_destroy(window_);
  g_object_unref(context_);
}

Json PageFixture::run(const std::string& body) {
  struct State {
    bool done = false;
    std::string json, error;
  } state;
  // The string is a function body, so it may use `await` and must `return` its result.
  webkit_web_view_call_async_javascript_function(
      shared_->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer p) {
        auto* s = static_cast<State*>(p);
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &err);
        if (value) {
          char* text = jsc_value_to_json(value, 0);
          // A value with no JSON form yields no text and is read as "null".
          s->json = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        } else {
          s->error = err ? err->message : "unknown error";
        }
        g_clear_error(&err);
        s->done = true;
      },
      &state);
  EXPECT_TRUE(spin_until([&] { return state.done; })) << "script did not finish: " << body;
  EXPECT_EQ(state.error, "") << body;
  Json out;
  // After an error `json` stays empty and a default Json comes back.
  if (!state.json.empty()) {
    EXPECT_TRUE(parse_json(state.json, out)) << state.json;
  }
  return out;
}

}  // namespace kivo::test
