// Which navigations the view may make: only within the page's own origin. A link meant for a
// new window (or clicked with Ctrl or Shift) goes to the desktop's default handler instead,
// when its address is one the opener may open; everything else is dropped.
#pragma once

#include <string_view>

namespace kivo::desktop {

// The page's own origin, and the address the window loads.
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kAppScheme = "app";

enum class NavigationKind {
  Navigation,  // the frame itself would load the address
  NewWindow,   // target "_blank", window.open
};

struct NavigationRequest {
  std::string_view uri;
  NavigationKind kind = NavigationKind::Navigation;
  bool link_click = false;    // the user clicked a link
  unsigned mouse_button = 0;  // 1 = left, 0 = not a mouse action
  bool ctrl = false, shift = false, alt = false, super_key = false;
};

enum class NavigationVerdict {
  Allow,           // same origin: the view loads it
  OpenExternally,  // hand the address to the default handler, the view stays
  Drop,            // nothing happens
};

NavigationVerdict decide_navigation(const NavigationRequest& request);

// True when `uri` belongs to the app's own origin ("app://localhost" followed by a path, a
// query, a fragment or nothing).
bool is_app_origin(std::string_view uri);

}  // namespace kivo::desktop
