/*
 * Cuts the view's context menu down each time it opens. limit_context_menu connects
 * on_context_menu to the view's "context-menu" signal, with a heap copy of the trace. The handler
 * reads the offered items, asks kept_menu_entries which to keep and removes the rest. It then
 * replaces each kept entry with a relabelled copy, reports what remains, and cancels the menu when
 * nothing is left.
 */
#include <string>

#include "desktop/context_menu.h"

namespace kivo::desktop {
namespace {

using Trace = std::function<void(std::string_view)>;

// The same entry under the program's label: a new item of the same stock action (WebKit has no
// way to rename one), as enabled as the old one (Cut without a selection stays greyed), with its
// submenu moved over.
void relabel(WebKitContextMenu* menu, WebKitContextMenuItem* item, unsigned position) {
  WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
  std::string label(menu_action_label(action));
  if (label.empty()) return;
  // The submenu is referenced before it is detached, so it survives until the new item holds it.
  // That extra reference is dropped afterwards.
  WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
  if (submenu) {
    g_object_ref(submenu);
    webkit_context_menu_item_set_submenu(item, nullptr);
  }
  WebKitContextMenuItem* renamed =
      webkit_context_menu_item_new_from_stock_action_with_label(action, label.c_str());
  GAction* was = webkit_context_menu_item_get_gaction(item);
  GAction* is = webkit_context_menu_item_get_gaction(renamed);
  // The enabled state is copied only when the new item's action is a simple action that can be
  // set.
  if (was && G_IS_SIMPLE_ACTION(is))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(is), g_action_get_enabled(was));
  if (submenu) {
    webkit_context_menu_item_set_submenu(renamed, submenu);
    g_object_unref(submenu);
  }
  webkit_context_menu_remove(menu, item);
  // Removing the old item and then inserting the new one at the same position keeps the entry in
  // its place.
  webkit_context_menu_insert(menu, renamed, static_cast<int>(position));
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  // The items are recorded before any removal, because removing an item changes the menu's list.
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
      // Kept separators stay in the menu but add no name to the trace.
      if (!offered[i].separator) (shown += ' ') += menu_action_name(offered[i].action);
    } else {
      webkit_context_menu_remove(menu, items[i]);
    }
  }
  if (kept.empty()) shown += " none";
  // The items are read again after the removals, because positions now count only the kept entries
  // and relabel needs those positions.
  std::vector<WebKitContextMenuItem*> left;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    left.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
  for (unsigned i = 0; i < left.size(); ++i)
    if (!webkit_context_menu_item_is_separator(left[i])) relabel(menu, left[i], i);
  // data is the Trace that limit_context_menu allocated. An empty function is not called.
  if (const auto* trace = static_cast<const Trace*>(data); *trace) (*trace)(shown);
  // Handled: the view shows nothing.
  return kept.empty() ? TRUE : FALSE;
}

}  // namespace

void limit_context_menu(WebKitWebView* view, std::function<void(std::string_view)> trace) {
  // The Trace is freed by the destroy notifier when the handler is disconnected.
  g_signal_connect_data(
      view, "context-menu", G_CALLBACK(on_context_menu), new Trace(std::move(trace)),
      [](gpointer p, GClosure*) { delete static_cast<Trace*>(p); }, GConnectFlags(0));
}

}  // namespace kivo::desktop
