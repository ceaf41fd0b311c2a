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
  bool resizable = true, visible = true, focus = true, decorations = true;
  bool drag_drop_enabled = false;  // drops reach the page
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;  // local storage survives restarts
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
