// What the web view's own context menu may offer. Its default entries include Back, Forward,
// Stop and Reload, and a reload empties the page's queue while the back end goes on with the
// running job: inside a text field only the field's editing entries stay, elsewhere no menu
// shows at all.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace kivo::desktop {

// One entry of the menu the view offers: a separator, or an entry with its stock action
// (NO_ACTION or CUSTOM for entries of no stock kind).
struct MenuEntry {
  bool separator = false;
  WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
};

// The positions of the entries to keep, in order, with a separator only between two kept
// entries. None kept: no menu is shown.
std::vector<std::size_t> kept_menu_entries(const std::vector<MenuEntry>& offered,
                                           bool in_text_field);

// "cut", "select-all", ...; "other" for an action that is not a text field's.
std::string_view menu_action_name(WebKitContextMenuAction action);

// The program's own label of a kept entry ("잘라내기", "모두 선택", ...), whatever the locale: the
// view's labels are English and GTK's follow the locale. Empty where the entry keeps its own
// (a spelling guess is the word) and for an action that is not a text field's.
std::string_view menu_action_label(WebKitContextMenuAction action);

// Cuts every menu the view is about to show down to kept_menu_entries, under those labels. `trace`
// (test builds) is told "@context-menu" followed by the names of the entries shown, or by "none".
void limit_context_menu(WebKitWebView* view, std::function<void(std::string_view)> trace = {});

}  // namespace kivo::desktop
