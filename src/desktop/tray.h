// The tray icon "main-tray" (a StatusNotifier item through ayatana appindicator) and its menu.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/context.h"

namespace kivo::desktop {

struct TrayActions {
  std::function<void()> show;              // "창 보이기", and a left click on the icon
  std::function<void()> hide;              // "창 숨기기"
  std::function<void()> quit;              // "종료"
  std::function<void(bool)> availability;  // told when available() changes (may be empty)
};

class Tray {
 public:
  // Builds the menu and the icon and hands them to the desktop; lives until the process ends.
  // `tooltip` is the item's title (what a StatusNotifier host shows on hovering it) and the
  // fallback icon's tooltip.
  static Result<Tray*> create(const shell::IconPixels& icon, std::string_view tooltip,
                              TrayActions actions);

  // True while something shows the icon: a StatusNotifier host the item is registered with, or
  // a system tray embedding the fallback icon. Without it a hidden window could never come back.
  bool available() const { return (item_connected_ && host_registered_) || fallback_embedded_; }

  // Internal: the library's and the bus's notifications (main loop).
  void set_item_connected(bool connected) { update(item_connected_, connected); }
  void set_host_registered(bool registered) { update(host_registered_, registered); }
  void set_fallback_embedded(bool embedded) { update(fallback_embedded_, embedded); }
  const TrayActions& actions() const { return actions_; }
  const std::string& tooltip() const { return tooltip_; }

  // Sends what is still queued for the bus (the answer to the menu click that quits).
  void flush();

  // The icon as the host is given it: the installed application icon's name, with no folder,
  // or the name of the file this run wrote in `icon_folder()` (NAME.png).
  const std::string& icon_name() const { return icon_name_; }
  const std::string& icon_folder() const { return icon_folder_; }
  // At the program's end: the file written for the icon goes. A run that ends otherwise leaves
  // it to the next start, which removes the files of runs that have gone.
  void remove_icon_file();

  // The fallback icon's tooltip while the library shows one (no StatusNotifier watcher), else
  // nothing.
  std::optional<std::string> fallback_tooltip() const;
  // The fallback icon's icon name, likewise.
  std::optional<std::string> fallback_icon_name() const;
  void set_fallback_icon(GObject* icon) { fallback_icon_ = icon; }  // internal

 private:
  Tray(TrayActions actions, std::string_view tooltip)
      : actions_(std::move(actions)), tooltip_(tooltip) {}
  void update(bool& flag, bool value) {
    bool was = available();
    flag = value;
    if (available() != was && actions_.availability) actions_.availability(available());
  }

  TrayActions actions_;
  std::string tooltip_;
  std::string icon_name_;
  std::string icon_folder_;
  GDBusConnection* bus_ = nullptr;  // the session bus, when there is one
  bool item_connected_ = false;
  // A watcher alone draws nothing: some desktops run one without any panel showing its items.
  bool host_registered_ = false;
  bool fallback_embedded_ = false;
  GObject* fallback_icon_ = nullptr;
};

// The menu's items in order: {id, label}; an empty id is a separator.
struct TrayMenuEntry {
  std::string_view id;
  std::string_view label;
};
inline constexpr TrayMenuEntry kTrayMenu[] = {
    {"show", "창 보이기"},
    {"hide", "창 숨기기"},
    {"", ""},
    {"quit", "종료"},
};
inline constexpr std::string_view kTrayId = "main-tray";

}  // namespace kivo::desktop
