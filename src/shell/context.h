// The application context: everything the desktop layer needs, built from constants.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/semver.h"
#include "shell/assets.h"

namespace kivo::shell {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view url = "index.html";
  std::string_view title;
  int width = 760, height = 920;
  int min_width = 640, min_height = 720;
  bool resizable = true, decorations = true;
  bool visible = true;     // shown at the start, else only the tray shows until it is opened
  bool focus = true;       // takes the focus when shown
  bool incognito = false;  // false: local storage survives restarts
  // Nothing to set for drops or zoom: WebKitGTK hands drops to the page (a dropped link it leaves
  // alone is a navigation, which the navigation policy refuses) and binds no zoom keys.
};

inline constexpr int kIconSize = 32;
using IconPixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;  // RGBA, rows from the top

// The compiled-in default window icon (generated from icons/).
const IconPixels& default_icon();

struct AppContext {
  WindowConfig window;
  Version version;  // the running version
  const IconPixels* icon;
  const AssetSet* assets;
};

// Built once, on the context thread.
AppContext build_context(const AssetSet& assets);

}  // namespace kivo::shell
