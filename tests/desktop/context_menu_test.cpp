#include "desktop/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_fixture.h"

namespace kivo::desktop {
namespace {

constexpr MenuEntry kSep{true, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION};
constexpr MenuEntry entry(WebKitContextMenuAction a) { return {false, a}; }

constexpr MenuEntry kCut = entry(WEBKIT_CONTEXT_MENU_ACTION_CUT);
constexpr MenuEntry kCopy = entry(WEBKIT_CONTEXT_MENU_ACTION_COPY);
constexpr MenuEntry kPaste = entry(WEBKIT_CONTEXT_MENU_ACTION_PASTE);
constexpr MenuEntry kDelete = entry(WEBKIT_CONTEXT_MENU_ACTION_DELETE);
constexpr MenuEntry kSelectAll = entry(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL);
constexpr MenuEntry kEmoji = entry(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI);
constexpr MenuEntry kUnicode = entry(WEBKIT_CONTEXT_MENU_ACTION_UNICODE);
constexpr MenuEntry kGuess = entry(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS);
constexpr MenuEntry kIgnore = entry(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING);
constexpr MenuEntry kLearn = entry(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING);
constexpr MenuEntry kBack = entry(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK);
constexpr MenuEntry kForward = entry(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD);
constexpr MenuEntry kStop = entry(WEBKIT_CONTEXT_MENU_ACTION_STOP);
constexpr MenuEntry kReload = entry(WEBKIT_CONTEXT_MENU_ACTION_RELOAD);
constexpr MenuEntry kInspect = entry(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT);
constexpr MenuEntry kOpenLink = entry(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW);
constexpr MenuEntry kCustom = entry(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM);

TEST(ContextMenu, KeepsOnlyATextFieldsEditingEntries) {
  struct Case {
    const char* what;
    std::vector<MenuEntry> offered;
    bool in_field;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      // What the view offers, as seen in the window.
      {"the page", {kBack, kForward, kStop, kReload}, false, {}},
      {"a text field",
       {kCut, kCopy, kPaste, kDelete, kSep, kSelectAll, kSep, kEmoji, kUnicode},
       true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"selected text outside a field", {kCopy, kSep, kInspect}, false, {}},
      {"a link", {kOpenLink, kSep, kCopy}, false, {}},
      // The rule is the entry's, not only the place's.
      {"history entries in a field", {kBack, kForward, kStop, kReload}, true, {}},
      {"a misspelt word",
       {kGuess, kGuess, kSep, kIgnore, kLearn, kSep, kCut, kCopy, kPaste},
       true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"the inspector after the field's entries",
       {kCut, kCopy, kPaste, kSep, kInspect},
       true,
       {0, 1, 2}},
      {"a group dropped between two kept ones",
       {kCut, kSep, kReload, kStop, kSep, kPaste},
       true,
       {0, 4, 5}},
      {"separators at the ends and twice",
       {kSep, kCopy, kSep, kSep, kPaste, kSep},
       true,
       {1, 3, 4}},
      {"entries of no stock kind", {kCustom, kSep, kPaste, kCustom}, true, {2}},
      {"an empty menu", {}, true, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(kept_menu_entries(c.offered, c.in_field), c.kept) << c.what;
}

// The view's own "context-menu" signal, as a right-click raises it, on a real view.
struct Shown {
  gboolean handled;
  std::vector<WebKitContextMenuAction> left;
};

Shown raise_menu(WebKitWebView* view, const std::vector<MenuEntry>& offered, bool in_field) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const MenuEntry& e : offered)
    webkit_context_menu_append(
        menu, e.separator ? webkit_context_menu_item_new_separator()
                          : webkit_context_menu_item_new_from_stock_action(e.action));
  guint context = WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT;
  if (in_field) context |= WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE;
  auto* hit = WEBKIT_HIT_TEST_RESULT(
      g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", context, nullptr));
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  Shown shown{FALSE, {}};
  g_signal_emit_by_name(view, "context-menu", menu, event, hit, &shown.handled);
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    shown.left.push_back(
        webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
  gdk_event_free(event);
  g_object_unref(hit);
  g_object_unref(menu);
  return shown;
}

TEST(ContextMenu, TheViewShowsNothingOnThePageAndTheEditingEntriesInAField) {
  test::PageFixture page{test::bridge_page(),
                         [](std::string_view, Json, ReplyFn) { return false; }};
  std::vector<std::string> traced;
  limit_context_menu(page.view(), [&traced](std::string_view what) { traced.emplace_back(what); });

  Shown on_page = raise_menu(page.view(), {kBack, kForward, kStop, kReload}, false);
  EXPECT_TRUE(on_page.handled);

  Shown in_field =
      raise_menu(page.view(), {kCut, kCopy, kPaste, kSep, kReload, kSep, kSelectAll}, true);
  EXPECT_FALSE(in_field.handled);
  EXPECT_EQ(in_field.left,
            (std::vector<WebKitContextMenuAction>{
                WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));

  Shown reload_only = raise_menu(page.view(), {kReload}, true);
  EXPECT_TRUE(reload_only.handled);

  EXPECT_EQ(traced, (std::vector<std::string>{"@context-menu none",
                                              "@context-menu cut copy paste select-all",
                                              "@context-menu none"}));
}

}  // namespace
}  // namespace kivo::desktop
