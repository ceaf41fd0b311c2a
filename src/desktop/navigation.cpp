/*
 * Decides each request from the view. A load of the app's own origin passes. A left click on a
 * link, meant for a new window or made with Ctrl or Shift, goes to the opener when its scheme is
 * one of four and the shell's scope check agrees. Everything else is dropped.
 */
#include "desktop/navigation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "shell/acl.h"

namespace kivo::desktop {
namespace {

// The schemes whose links the opener takes over (its scope then decides).
constexpr std::array<std::string_view, 4> kOpenerSchemes{"http", "https", "mailto", "tel"};

std::string lower_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

bool is_app_origin(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  if (uri.size() == kAppOrigin.size()) return true;
  char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
  // Only frame navigations are allowed. A new window on the app origin falls through, and since
  // "app" is no opener scheme it is dropped.
  if (r.kind == NavigationKind::Navigation && is_app_origin(r.uri)) return NavigationVerdict::Allow;

  // Any non-left button, or Alt or Super held, never opens externally; a plain left click on a
  // same-frame link to another origin is dropped.
  bool opener_click = r.link_click && r.mouse_button == 1 && !r.alt && !r.super_key &&
                      (r.kind == NavigationKind::NewWindow || r.ctrl || r.shift);
  if (opener_click) {
    std::string scheme = lower_scheme(r.uri);
    bool opener_scheme =
        std::find(kOpenerSchemes.begin(), kOpenerSchemes.end(), scheme) != kOpenerSchemes.end();
    if (opener_scheme && shell::opener_scope_allows(r.uri))
      return NavigationVerdict::OpenExternally;
  }
  return NavigationVerdict::Drop;
}

}  // namespace kivo::desktop
