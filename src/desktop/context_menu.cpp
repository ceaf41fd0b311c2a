#include "desktop/context_menu.h"

#include <array>
#include <utility>

namespace kivo::desktop {
namespace {

// A text field's own entries: the clipboard, the selection, spelling and text entry, with the
// program's own Korean labels (a spelling guess shows the word it guesses). All else (history,
// reload, links, images, media, the inspector) is left out.
struct Editing {
  WebKitContextMenuAction action;
  std::string_view name;
  std::string_view label;
};
constexpr std::array<Editing, 13> kEditing{{
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut", "잘라내기"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy", "복사"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste", "붙여넣기"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text", "서식 없이 붙여넣기"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete", "삭제"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all", "모두 선택"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess", ""},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found", "추천 단어 없음"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling", "맞춤법 무시"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling", "사전에 추가"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input-methods", "입력기"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode", "유니코드 제어 문자 넣기"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert-emoji", "이모지 넣기"},
}};

const Editing* editing(WebKitContextMenuAction action) {
  for (const auto& entry : kEditing)
    if (entry.action == action) return &entry;
  return nullptr;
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
    if (!editing(offered[i].action)) continue;
    if (last_separator != offered.size()) kept.push_back(last_separator);
    last_separator = offered.size();
    kept.push_back(i);
  }
  return kept;
}

std::string_view menu_action_name(WebKitContextMenuAction action) {
  const Editing* e = editing(action);
  return e ? e->name : "other";
}

std::string_view menu_action_label(WebKitContextMenuAction action) {
  const Editing* e = editing(action);
  return e ? e->label : "";
}

}  // namespace kivo::desktop
