// The web view that shows the page: its context (app:// scheme, website data), the navigation
// lock, the script-message channel and the sender of replies and events.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/bridge.h"
#include "shell/assets.h"

namespace kivo::desktop {

struct WebViewOptions {
  const shell::AssetSet* assets = nullptr;
  // Website data (local storage) persists here; none keeps it in memory only.
  std::optional<std::filesystem::path> data_dir;
  bool automation = false;
};

// A context that serves app:// from `assets`. Owned by the caller.
WebKitWebContext* new_web_context(const WebViewOptions& options);

// A view in `context` with the navigation lock and the "kivo" message channel; messages go to
// `bridge` (which must outlive the view). A floating reference, as GTK widgets are.
WebKitWebView* new_web_view(WebKitWebContext* context, Bridge* bridge, bool automation);

// Delivers texts to the page's bridge, in order.
void send_to_page(WebKitWebView* view, const std::vector<std::string>& texts);

// "app://localhost/index.html" for the window's page "index.html".
std::string page_address(std::string_view page);

}  // namespace kivo::desktop
