// Puts the desktop together: the window with the page, the bridge to the back end, the tray, and
// the one way out (quit).
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "app/identity.h"
#include "app/jobs.h"
#include "desktop/bridge.h"
#include "desktop/context_menu.h"
#include "desktop/desktop.h"
#include "desktop/facilities.h"
#include "desktop/input_method.h"
#include "desktop/main_loop.h"
#include "desktop/script_dialog.h"
#include "desktop/single_instance.h"
#include "desktop/tray.h"
#include "desktop/webview.h"
#include "desktop/window.h"
#include "desktop/xim_context.h"
#include "platform/process.h"
#include "shell/program_end.h"

namespace kivo::desktop {
namespace {

class Desktop;

class DesktopApp final : public App {
 public:
  DesktopApp(OutboundQueue& queue, Desktop& desktop, Settings settings)
      : App(std::move(settings)), queue_(queue), desktop_(desktop) {}
  void emit(std::string_view event, const OrderedJson& payload) noexcept override {
    try {
      queue_.push(event_text(event, payload));
    } catch (...) {
      // A page that cannot take the event does not stop the job that sent it.
    }
  }
  void request_exit(int code) override;

 private:
  OutboundQueue& queue_;
  Desktop& desktop_;
};

// Everything the main loop works with; lives until the process ends.
class Desktop {
 public:
  Desktop(const shell::AppContext& context, const Options& options)
      : context_(context),
        options_(options),
        queue_(run_on_main_loop, [this](std::vector<std::string> texts) { deliver(texts); }),
        bridge_(queue_, context.window.label, routes()),
        app_(queue_, *this, options.settings) {}

  Status open() {
    WebViewOptions web;
    web.assets = context_.assets;
    web.automation = options_.automation;
    if (!context_.window.incognito)
      if (auto dir = app_.local_data_dir()) web.data_dir = *dir / "webview";
    web_ = new_web_context(web);
    view_ = new_web_view(web_, &bridge_, options_.automation);
    keep_view_off_xim(view_);
    limit_context_menu(view_, options_.trace);
    window_ = new_main_window(context_.window, *context_.icon, GTK_WIDGET(view_));
    use_own_script_dialogs(view_, window_, std::string(context_.window.title), options_.trace);

    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) {
                       return static_cast<Desktop*>(d)->on_close_request();
                     }),
                     this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                       auto* self = static_cast<Desktop*>(d);
                       if (event == WEBKIT_LOAD_FINISHED && self->options_.trace)
                         self->options_.trace("@load-finished");
                     }),
                     this);
    if (options_.automation) connect_automation();
    // A logout, a terminal's Ctrl+C or its closing end the program as the tray's quit does.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(sig, G_SOURCE_FUNC(+[](gpointer d) {
                          static_cast<Desktop*>(d)->quit(0);
                          return G_SOURCE_CONTINUE;
                        }),
                        this);

    // The tray and its menu, whose items show and hide the window made above and end the
    // program; a tray that cannot be made fails the start.
    TrayActions actions;
    actions.show = [this] { show(); };
    actions.hide = [this] { hide(); };
    actions.quit = [this] { app_.request_exit(0); };
    if (options_.trace)
      actions.availability = [this](bool on) {
        options_.trace(on ? "@tray-available" : "@tray-unavailable");
      };
    auto tray = Tray::create(*context_.icon, identity::kProductName, std::move(actions));
    if (!tray) return std::move(tray).take_error();
    tray_ = *tray;

    // What an earlier run that was killed left: its jobs' work folders, its shorts source.
    try {
      std::thread([app = &app_] { shell::clean_up_earlier_runs(*app); }).detach();
    } catch (const std::system_error&) {
      shell::clean_up_earlier_runs(app_);
    }

    webkit_web_view_load_uri(view_, page_address(context_.window.url).c_str());
    gtk_widget_show_all(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    if (context_.window.visible) {
      if (context_.window.focus)
        show_main_window(window_);
      else
        gtk_widget_show(GTK_WIDGET(window_));
    }
    if (early_start_) {
      if (options_.trace) options_.trace("@show");
      raise_for_later_start(window_, *early_start_);
    }
    return Ok{};
  }

  // A later start of the program, which ends once this returns true.
  bool on_later_start(const LaterStart& start) {
    if (options_.trace) options_.trace("@later-start");
    if (quitting_) return false;
    if (!window_) {
      early_start_ = start;  // came while the window was being made
      return true;
    }
    if (options_.trace) options_.trace("@show");
    raise_for_later_start(window_, start);
    return true;
  }

  int run() {
    gtk_main();
    if (tray_) {
      tray_->flush();
      tray_->remove_icon_file();
    }
    platform::kill_tool_children();
    return exit_code_;
  }

  // The one way out: the tray's quit item, a close with no tray, a signal, the update hand-over,
  // a closed automation view. The tools are stopped and their jobs clean up off the main loop,
  // which then ends normally, so that WebKit keeps the page's storage.
  void quit(int code) {
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    if (options_.trace) options_.trace("@quit");
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
    auto end_loop = [] { run_on_main_loop([] { gtk_main_quit(); }); };
    try {
      std::thread([end_loop] {
        shell::stop_tool_work();
        end_loop();
      }).detach();
    } catch (const std::system_error&) {
      platform::refuse_tool_children();
      platform::kill_tool_children();
      end_loop();
    }
  }

 private:
  Bridge::Routes routes() {
    Bridge::Routes r;
    r.command = [this](std::string_view command, Json args, shell::ReplyFn reply) {
      return shell::dispatch_command(app_, command, std::move(args), std::move(reply));
    };
    r.facility = [this](std::string_view command, const Json& args, shell::ReplyFn reply) {
      return run_facility(window_, command, args, std::move(reply));
    };
    if (options_.trace) r.trace = options_.trace;
    return r;
  }

  void deliver(const std::vector<std::string>& texts) {
    if (view_) send_to_page(view_, texts);
  }

  void show() {
    if (options_.trace) options_.trace("@show");
    show_main_window(window_);
  }
  void hide() {
    if (options_.trace) options_.trace("@hide");
    hide_main_window(window_);
  }

  gboolean on_close_request() {
    if (tray_ && tray_->available()) {
      hide();
    } else if (media_job_running()) {
      // Without a tray nothing could bring a hidden window back, and ending would stop the
      // job: the window goes to the task list instead.
      if (options_.trace) options_.trace("@minimise");
      gtk_window_iconify(window_);
    } else {
      app_.request_exit(0);
    }
    return TRUE;
  }

  void connect_automation() {
    g_signal_connect(
        web_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer d) {
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, std::string(identity::kExecutableName).c_str());
          const Version& v = static_cast<Desktop*>(d)->context_.version;
          webkit_application_info_set_version(info, v.major, v.minor, v.patch);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                             return static_cast<Desktop*>(d)->view_;
                           }),
                           d);
        }),
        this);
    g_signal_connect(
        view_, "close",
        G_CALLBACK(+[](WebKitWebView*, gpointer d) { static_cast<Desktop*>(d)->quit(0); }), this);
  }

  const shell::AppContext& context_;
  Options options_;
  OutboundQueue queue_;
  Bridge bridge_;
  DesktopApp app_;
  WebKitWebContext* web_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  Tray* tray_ = nullptr;
  int exit_code_ = 0;
  bool quitting_ = false;
  std::optional<LaterStart> early_start_;
};

void DesktopApp::request_exit(int code) {
  Desktop* desktop = &desktop_;
  run_on_main_loop([desktop, code] { desktop->quit(code); });
}

}  // namespace

void prepare_web_processes() {
  // The page is one small local document whose scripts run briefly on events, which the
  // interpreter handles at once; WebKit's script compilers, and the code they would make, cost
  // the web process more memory than anything else the page lacks. WebKit takes this from the
  // environment only, which every process it starts inherits; a value set by the user stays.
  ::setenv("JSC_useJIT", "0", 0);
  // Its heap is a few MiB: one marker collects it in a few milliseconds, while a pool of helpers
  // is started anew for each collection (their threads end when idle), which kept the hidden
  // window busy.
  ::setenv("JSC_numberOfGCMarkers", "1", 0);
}

bool init_display() {
  // What the desktop shows for the program where a window names none of its own; the default is
  // the executable's name.
  g_set_application_name(std::string(identity::kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return false;
  choose_input_method_module();
  // The page is dark; the toolkit's own parts beside it (a select's list, the fields' menu, the
  // program's dialogs, the fallback tray menu) take the theme's dark variant to match.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  return true;
}

Result<int> run(const shell::AppContext& context, const Options& options) {
  // Never destroyed: detached command threads may still hold the App when the process ends.
  auto* desktop = new Desktop(context, options);
  // Null without a session bus; the tray shares the connection.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A copy that is ending lets a later start run once it has gone, which takes at most as long
  // as its tools' work takes to stop.
  constexpr auto kEndWait = shell::kEndLimit + std::chrono::seconds(10);
  const Claim claim = claim_program(
      bus, identity::kIdentifier, this_start(),
      [desktop](const LaterStart& start) { return desktop->on_later_start(start); }, kEndWait);
  if (claim == Claim::kHandedOver) return 0;
  if (auto opened = desktop->open(); !opened)
    return error("Failed to setup app: " + opened.error());
  return desktop->run();
}

}  // namespace kivo::desktop
