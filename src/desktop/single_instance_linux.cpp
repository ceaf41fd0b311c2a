#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "desktop/single_instance.h"
#include "desktop/window.h"
// Last: Xlib defines Status, a name of ours.
#include <gdk/gdkx.h>

namespace kivo::desktop {
namespace {

// The standard interface's Activate, which desktop tools call too; the program opens no files
// and has no actions, so Open and ActivateAction are not offered.
constexpr char kInterface[] = "org.freedesktop.Application";
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
constexpr char kStartupIdKey[] = "desktop-startup-id";
constexpr guint32 kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
// Each round ends in a claim, an answer or a wait; a few cover an owner that ends meanwhile.
constexpr int kRounds = 8;
constexpr auto kOwnerPoll = std::chrono::milliseconds(50);

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // Only Activate is declared: the bus layer has answered every other call and checked the
  // arguments' type.
  GVariant* platform = nullptr;
  g_variant_get(parameters, "(@a{sv})", &platform);
  LaterStart start;
  const gchar* id = nullptr;
  if (g_variant_lookup(platform, kStartupIdKey, "&s", &id)) start.startup_id = id;
  g_variant_unref(platform);
  if ((*static_cast<OnLaterStart*>(data))(start))
    g_dbus_method_invocation_return_value(invocation, nullptr);
  else
    g_dbus_method_invocation_return_dbus_error(invocation, std::string(kEndingError).c_str(),
                                               "the program is ending");
}

// The object later starts call; 0 when it cannot be exported.
guint export_object(GDBusConnection* bus, const std::string& path, OnLaterStart on_later_start) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  guint id = g_dbus_connection_register_object(
      bus, path.c_str(), node->interfaces[0], &vtable, new OnLaterStart(std::move(on_later_start)),
      [](gpointer p) { delete static_cast<OnLaterStart*>(p); }, nullptr);
  g_dbus_node_info_unref(node);
  return id;
}

GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply,
                   GError** error) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(reply),
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error);
}

std::optional<guint32> request_name(GDBusConnection* bus, const std::string& name,
                                    std::string& why) {
  GError* error = nullptr;
  GVariant* reply =
      call_bus(bus, "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), "(u)", &error);
  if (!reply) {
    why = error->message;
    g_error_free(error);
    return std::nullopt;
  }
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

// Nothing when the owner showed its window, else its error's D-Bus name ("" for one of this
// side's own).
std::optional<std::string> ask_owner(GDBusConnection* bus, const std::string& name,
                                     const std::string& path, const LaterStart& mine,
                                     std::string& why) {
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  if (!mine.startup_id.empty())
    g_variant_builder_add(&platform, "{sv}", kStartupIdKey,
                          g_variant_new_string(mine.startup_id.c_str()));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name.c_str(), path.c_str(), kInterface, "Activate", g_variant_new("(a{sv})", &platform),
      G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
    return std::nullopt;
  }
  why = error->message;
  gchar* remote = g_dbus_error_get_remote_error(error);
  std::string error_name = remote ? remote : "";
  g_free(remote);
  g_error_free(error);
  return error_name;
}

// True once nobody owns `name`; false when it is still owned after `limit` or the bus cannot say.
bool wait_until_free(GDBusConnection* bus, const std::string& name,
                     std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    GVariant* reply =
        call_bus(bus, "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)", nullptr);
    if (!reply) return false;
    gboolean owned = TRUE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kOwnerPoll);
  }
}

}  // namespace

Claim claim_program(GDBusConnection* bus, std::string_view identifier, const LaterStart& mine,
                    OnLaterStart on_later_start, std::chrono::milliseconds end_wait) {
  if (!bus) return Claim::kRun;
  const std::string name(identifier), path = object_path(identifier);
  // Exported before the name is taken, so that a start which finds the name can call at once.
  const guint object = export_object(bus, path, std::move(on_later_start));
  std::string why = "the object " + path + " cannot be exported";
  for (int round = 0; object && round < kRounds; ++round) {
    Step step = after_name_request(request_name(bus, name, why));
    if (step == Step::kAsk) step = after_asking(ask_owner(bus, name, path, mine, why));
    switch (step) {
      case Step::kRun:
        return Claim::kRun;
      case Step::kEnd:
        return Claim::kHandedOver;
      case Step::kWaitForEnd:
        if (wait_until_free(bus, name, end_wait)) continue;
        why = "the copy that runs is still ending";
        break;
      case Step::kClaimAgain:
        continue;
      case Step::kAsk:
      case Step::kRunAlone:
        break;
    }
    break;
  }
  if (object) g_dbus_connection_unregister_object(bus, object);
  std::fprintf(stderr, "%s: another copy may be running; this one runs on its own (%s)\n",
               name.c_str(), why.c_str());
  return Claim::kRun;
}

LaterStart this_start() {
  LaterStart start;
  // GDK takes the launcher's id from the environment when it opens the display.
  GdkDisplay* display = gdk_display_get_default();
  const char* id = nullptr;
  if (display && GDK_IS_X11_DISPLAY(display))
    id = gdk_x11_display_get_startup_notification_id(display);
  if (!id || !*id) id = std::getenv("DESKTOP_STARTUP_ID");
  if (id) start.startup_id = id;
  return start;
}

void raise_for_later_start(GtkWindow* window, const LaterStart& start) {
  gtk_widget_realize(GTK_WIDGET(window));
  // Ends the launcher's startup feedback once the window shows, and tells the window manager
  // which launch the window answers.
  if (!start.startup_id.empty()) gtk_window_set_startup_id(window, start.startup_id.c_str());
  // A window manager that prevents focus stealing raises a window only for a request newer than
  // the user's last action elsewhere. The launcher's time says when the user asked; without one,
  // the start came just now.
  guint32 time = GDK_CURRENT_TIME;
  if (auto launched = startup_time(start.startup_id)) {
    time = *launched;
  } else if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
             gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
    time = gdk_x11_get_server_time(gdk_window);
  }
  show_main_window(window, time);
}

}  // namespace kivo::desktop
