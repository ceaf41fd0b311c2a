#include "desktop/context_menu.h"

#include <array>
#include <utility>

namespace kivo::desktop {
namespace {

// A text field's own entries: the clipboard, the selection, spelling and text entry. All else
// (history, reload, links, images, media, the inspector) is left out.
constexpr std::array<std::pair<WebKitContextMenuAction, std::string_view>, 13> kEditing{{
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input-methods"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert-emoji"},
}};

bool is_editing(WebKitContextMenuAction action) {
  for (const auto& entry : kEditing)
    if (entry.first == action) return true;
  return false;
}

}  // namespace

std::vector<std::size_t> kept_menu_entries(const std::vector<MenuEntry>& offered,
                                           bool in_text_field) {
  std::vector<std::size_t> kept;
  if (!in_text_field) return kept;
  std::size_t last_separator = offered.size();  // none seen since the last kept entry
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i].separator) {
      if (!kept.empty()) last_separator = i;
      continue;
    }
    if (!is_editing(offered[i].action)) continue;
    if (last_separator != offered.size()) kept.push_back(last_separator);
    last_separator = offered.size();
    kept.push_back(i);
  }
  return kept;
}

std::string_view menu_action_name(WebKitContextMenuAction action) {
  for (const auto& [a, name] : kEditing)
    if (a == action) return name;
  return "other";
}

}  // namespace kivo::desktop
