#include <libayatana-appindicator/app-indicator.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/identity.h"
#include "base/numbers.h"
#include "desktop/main_loop.h"
#include "desktop/tray.h"
#include "desktop/window.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process_id.h"

namespace kivo::desktop {
namespace {

// The indicator, with its fallback icon (used where no StatusNotifier host is found) watched, so
// that the tray knows whether a system tray embeds it.
struct KivoIndicator {
  AppIndicator parent;
};
struct KivoIndicatorClass {
  AppIndicatorClass parent_class;
};

G_DEFINE_TYPE(KivoIndicator, kivo_indicator, APP_INDICATOR_TYPE)

Tray* tray_of(gpointer indicator) {
  return static_cast<Tray*>(g_object_get_data(G_OBJECT(indicator), "kivo-tray"));
}

void on_fallback_embedded(GObject* icon, GParamSpec*, gpointer indicator) {
  gboolean embedded = FALSE;
  g_object_get(icon, "embedded", &embedded, nullptr);
  if (Tray* tray = tray_of(indicator)) tray->set_fallback_embedded(embedded);
}

GtkStatusIcon* kivo_indicator_fallback(AppIndicator* self) {
  GtkStatusIcon* icon = APP_INDICATOR_CLASS(kivo_indicator_parent_class)->fallback(self);
  if (icon) {
    // Through its property: the icon's own calls are deprecated with the icon.
    if (Tray* tray = tray_of(self)) {
      g_object_set(icon, "tooltip-text", tray->tooltip().c_str(), nullptr);
      tray->set_fallback_icon(G_OBJECT(icon));
    }
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(on_fallback_embedded), self);
    g_signal_connect(icon, "activate", G_CALLBACK(+[](GObject*, gpointer indicator) {
                       if (Tray* tray = tray_of(indicator)) tray->actions().show();
                     }),
                     self);
    on_fallback_embedded(G_OBJECT(icon), nullptr, self);
  }
  return icon;
}

void kivo_indicator_unfallback(AppIndicator* self, GtkStatusIcon* icon) {
  if (icon) g_signal_handlers_disconnect_by_data(icon, self);
  if (Tray* tray = tray_of(self)) {
    tray->set_fallback_embedded(false);
    tray->set_fallback_icon(nullptr);
  }
  APP_INDICATOR_CLASS(kivo_indicator_parent_class)->unfallback(self, icon);
}

void kivo_indicator_class_init(KivoIndicatorClass* klass) {
  klass->parent_class.fallback = kivo_indicator_fallback;
  klass->parent_class.unfallback = kivo_indicator_unfallback;
}

void kivo_indicator_init(KivoIndicator*) {}

// The library offers no left-click request. A StatusNotifier host sends "Activate" for it:
// answer that call on the bus ourselves and show the window.
struct ActivateFilter {
  std::string path;
  Tray* tray;
};

GDBusMessage* filter_activate(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
  auto* filter = static_cast<ActivateFilter*>(data);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  if (g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0 ||
      g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0 ||
      filter->path != (g_dbus_message_get_path(message) ? g_dbus_message_get_path(message) : ""))
    return message;
  // This runs on the bus's own thread.
  GDBusMessage* reply = g_dbus_message_new_method_reply(message);
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(reply);
  Tray* tray = filter->tray;
  run_on_main_loop([tray] { tray->actions().show(); });
  g_object_unref(message);
  return nullptr;
}

// Whether the StatusNotifierWatcher knows of a host: asked when the watcher appears and each time
// a host comes or goes. A watcher that cannot say is taken to have one.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

void query_host(GDBusConnection* bus, Tray* tray) {
  g_dbus_connection_call(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        bool registered = true;
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            registered = g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        static_cast<Tray*>(data)->set_host_registered(registered);
      },
      tray);
}

void watch_hosts(GDBusConnection* bus, Tray* tray) {
  g_dbus_connection_signal_subscribe(
      bus, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* member,
         GVariant*, gpointer data) {
        if (g_strcmp0(member, "StatusNotifierHostRegistered") == 0 ||
            g_strcmp0(member, "StatusNotifierHostUnregistered") == 0)
          query_host(bus, static_cast<Tray*>(data));
      },
      tray, nullptr);
  g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
        query_host(bus, static_cast<Tray*>(data));
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<Tray*>(data)->set_host_registered(false);
      },
      tray, nullptr);
}

// The object path the library exports the item at.
std::string item_path(std::string_view id) {
  std::string clean(id);
  for (char& c : clean)
    if (!g_ascii_isalnum(c)) c = '_';
  return "/org/ayatana/NotificationItem/" + clean;
}

// The icon file a run writes when the package's icon is not installed: "kivo-main-tray-PID.png"
// in the private temporary folder. Hosts take icons by name (in a folder of their own) or file.
constexpr std::string_view kIconFilePrefix = "kivo-main-tray-";

std::string icon_file_name(std::uint32_t pid) {
  return std::string(kIconFilePrefix) + std::to_string(pid);
}

// The run that wrote this icon file (or its temporary), or nothing for a name of another form.
std::optional<std::uint32_t> icon_file_owner(std::string_view file) {
  if (file.ends_with(".tmp")) file.remove_suffix(4);
  if (file.substr(0, kIconFilePrefix.size()) != kIconFilePrefix || !file.ends_with(".png"))
    return std::nullopt;
  file.remove_prefix(kIconFilePrefix.size());
  file.remove_suffix(4);
  std::uint32_t pid = 0;
  if (!parse_integer(file, pid)) return std::nullopt;
  return pid;
}

// What earlier runs that did not end cleanly left; a running copy's file stays.
void remove_abandoned_icon_files(const std::filesystem::path& dir) {
  const std::uint32_t self = platform::current_process_id();
  std::vector<std::filesystem::path> abandoned;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto owner = icon_file_owner(it->path().filename().string());
    if (owner && (*owner == self || !platform::process_exists(*owner)))
      abandoned.push_back(it->path());
  }
  for (const auto& file : abandoned) platform::remove_quietly(file);
}

// The compiled-in icon as this run's PNG in `dir`; answers its name.
Result<std::string> write_icon(const shell::IconPixels& pixels, const std::filesystem::path& dir) {
  std::string name = icon_file_name(platform::current_process_id());
  std::string final_path = (dir / (name + ".png")).string();
  std::string temp_path = final_path + ".tmp";
  GdkPixbuf* pixbuf = icon_pixbuf(pixels);
  GError* err = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, temp_path.c_str(), "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = err ? err->message : "cannot write the tray icon";
    g_clear_error(&err);
    platform::remove_quietly(temp_path);
    return error(text);
  }
  if (std::rename(temp_path.c_str(), final_path.c_str()) != 0) {
    platform::remove_quietly(temp_path);
    return error("cannot write the tray icon");
  }
  return name;
}

}  // namespace

Result<Tray*> Tray::create(const shell::IconPixels& icon, std::string_view tooltip,
                           TrayActions actions) {
  auto* tray = new Tray(std::move(actions), tooltip);

  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuEntry& entry : kTrayMenu) {
    GtkWidget* item = entry.id.empty()
                          ? gtk_separator_menu_item_new()
                          : gtk_menu_item_new_with_label(std::string(entry.label).c_str());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    if (entry.id.empty()) continue;
    g_object_set_data_full(G_OBJECT(item), "kivo-id", g_strdup(std::string(entry.id).c_str()),
                           g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                       auto* t = static_cast<Tray*>(data);
                       std::string_view id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kivo-id"));
                       if (id == "show") t->actions().show();
                       if (id == "hide") t->actions().hide();
                       if (id == "quit") t->actions().quit();
                     }),
                     tray);
  }
  gtk_widget_show_all(menu);

  // The installed icon by name, which the host draws at the panel's size and scale; else the
  // compiled-in picture as this run's file, gone at its end. With neither, the name is still the
  // best to offer.
  const std::string installed(identity::kIconName);
  auto temp = platform::private_temp_dir();
  if (temp) remove_abandoned_icon_files(*temp);
  tray->icon_name_ = installed;
  if (!gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), installed.c_str()) && temp) {
    if (auto written = write_icon(icon, *temp)) {
      tray->icon_name_ = *written;
      tray->icon_folder_ = temp->string();
    }
  }
  auto* indicator = static_cast<AppIndicator*>(
      g_object_new(kivo_indicator_get_type(), "id", std::string(kTrayId).c_str(), "category",
                   "ApplicationStatus", "icon-theme-path",
                   tray->icon_folder_.empty() ? nullptr : tray->icon_folder_.c_str(), "icon-name",
                   tray->icon_name_.c_str(), nullptr));
  if (!indicator) {
    tray->remove_icon_file();
    return error("cannot create the tray icon");
  }
  g_object_set_data(G_OBJECT(indicator), "kivo-tray", tray);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     static_cast<Tray*>(data)->set_item_connected(connected);
                   }),
                   tray);
  app_indicator_set_title(indicator, tray->tooltip().c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // No secondary-activate target: a middle click leaves the window as it is.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_add_filter(bus, filter_activate, new ActivateFilter{item_path(kTrayId), tray},
                                 nullptr);
    watch_hosts(bus, tray);
    tray->bus_ = bus;
  }
  // The indicator, its menu and the bus stay for the life of the process.
  return tray;
}

std::optional<std::string> Tray::fallback_tooltip() const {
  if (!fallback_icon_) return std::nullopt;
  gchar* text = nullptr;
  g_object_get(fallback_icon_, "tooltip-text", &text, nullptr);
  std::string tooltip = text ? text : "";
  g_free(text);
  return tooltip;
}

std::optional<std::string> Tray::fallback_icon_name() const {
  if (!fallback_icon_) return std::nullopt;
  gchar* name = nullptr;
  g_object_get(fallback_icon_, "icon-name", &name, nullptr);
  std::string icon = name ? name : "";
  g_free(name);
  return icon;
}

void Tray::flush() {
  if (bus_) g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void Tray::remove_icon_file() {
  if (icon_folder_.empty()) return;
  platform::remove_quietly(std::filesystem::path(icon_folder_) / (icon_name_ + ".png"));
}

}  // namespace kivo::desktop
