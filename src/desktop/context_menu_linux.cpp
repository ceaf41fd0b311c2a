#include <string>

#include "desktop/context_menu.h"

namespace kivo::desktop {
namespace {

using Trace = std::function<void(std::string_view)>;

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<MenuEntry> offered;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    items.push_back(item);
    offered.push_back({static_cast<bool>(webkit_context_menu_item_is_separator(item)),
                       webkit_context_menu_item_get_stock_action(item)});
  }
  std::vector<std::size_t> kept =
      kept_menu_entries(offered, webkit_hit_test_result_context_is_editable(hit));

  std::string shown = "@context-menu";
  std::size_t next = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (next < kept.size() && kept[next] == i) {
      ++next;
      if (!offered[i].separator) (shown += ' ') += menu_action_name(offered[i].action);
    } else {
      webkit_context_menu_remove(menu, items[i]);
    }
  }
  if (kept.empty()) shown += " none";
  if (const auto* trace = static_cast<const Trace*>(data); *trace) (*trace)(shown);
  // Handled: the view shows nothing.
  return kept.empty() ? TRUE : FALSE;
}

}  // namespace

void limit_context_menu(WebKitWebView* view, std::function<void(std::string_view)> trace) {
  g_signal_connect_data(
      view, "context-menu", G_CALLBACK(on_context_menu), new Trace(std::move(trace)),
      [](gpointer p, GClosure*) { delete static_cast<Trace*>(p); }, GConnectFlags(0));
}

}  // namespace kivo::desktop
