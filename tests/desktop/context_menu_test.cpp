/*
 * Tests how limit_context_menu trims the web view's right-click menu. kept_menu_entries takes
 * entries, each a separator flag and a stock action, plus whether the click was in an editable
 * field, and returns the indices to keep. menu_action_label gives each keepable action its label.
 * raise_menu builds a real WebKitContextMenu and emits the view's "context-menu" signal with a
 * matching hit test result. It then reads back which items are left, their labels and their
 * enabled state. The last test checks that a menu with nothing left is suppressed and that each
 * raised menu is traced once.
 */
#include "desktop/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_fixture.h"

namespace kivo::desktop {
namespace {

// A separator is {true, NO_ACTION}. entry() builds a non-separator entry for one stock action.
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

// The cases show the rule. Outside a field nothing is kept. In a field, editing and spelling
// entries are kept, while history, inspector, link and custom entries are dropped. Separators
// survive only between two kept entries, never at either end and never twice in a row.
TEST(ContextMenu, KeepsOnlyATextFieldsEditingEntries) {
  struct Case {
    const char* what;
    std::vector<MenuEntry> offered;
    bool in_field;
    std::vector<std::size_t> kept;
  };
  // Worked case: in {Cut, Sep, Reload, Stop, Sep, Paste} the dropped group leaves two separators
  // side by side. Only the later one, index 4, is kept, giving {0, 4, 5}.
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
  // The result is a list of indices into offered, in increasing order.
  for (const Case& c : cases) EXPECT_EQ(kept_menu_entries(c.offered, c.in_field), c.kept) << c.what;
}

// A spelling guess gets an empty label because its item shows the guessed word. Actions that are
// never kept, such as Reload or Custom, also return empty. menu_action_name serves only to name a
// failing case.
TEST(ContextMenu, KeptEntriesHaveKoreanLabels) {
  struct Case {
    WebKitContextMenuAction action;
    const char* label;
  };
  const Case cases[] = {
      {WEBKIT_CONTEXT_MENU_ACTION_CUT, "잘라내기"},
      {WEBKIT_CONTEXT_MENU_ACTION_COPY, "복사"},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "붙여넣기"},
      {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "서식 없이 붙여넣기"},
      {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "삭제"},
      {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "모두 선택"},
      {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "이모지 넣기"},
      {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "유니코드 제어 문자 넣기"},
      {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "입력기"},
      {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "추천 단어 없음"},
      {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "맞춤법 무시"},
      {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "사전에 추가"},
      // A guess shows the word it guesses; entries that are never kept have no label.
      {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, ""},
      {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, ""},
      {WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(menu_action_label(c.action), c.label) << menu_action_name(c.action);
}

// The view's own "context-menu" signal, as a right-click raises it, on a real view.
struct Shown {
  // The signal's return value: TRUE means the view shows no menu at all.
  gboolean handled;
  std::vector<WebKitContextMenuAction> left;
  std::vector<std::string> labels;  // as the menu will show them
  std::vector<bool> enabled;
};

// Cut is disabled as items are built, so the test can check that the enabled state survives
// relabelling. The hit test context is DOCUMENT, plus EDITABLE when in_field. Items without a
// GAction are counted as enabled.
Shown raise_menu(WebKitWebView* view, const std::vector<MenuEntry>& offered, bool in_field) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const MenuEntry& e : offered) {
    WebKitContextMenuItem* item = e.separator
                                      ? webkit_context_menu_item_new_separator()
                                      : webkit_context_menu_item_new_from_stock_action(e.action);
    // As the view offers Cut with nothing selected.
    if (e.action == WEBKIT_CONTEXT_MENU_ACTION_CUT)
      g_simple_action_set_enabled(G_SIMPLE_ACTION(webkit_context_menu_item_get_gaction(item)),
                                  FALSE);
    webkit_context_menu_append(menu, item);
  }
  guint context = WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT;
  if (in_field) context |= WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE;
  auto* hit = WEBKIT_HIT_TEST_RESULT(
      g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", context, nullptr));
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  Shown shown{FALSE, {}, {}, {}};
  // handled receives the gboolean that the view's handlers return.
  g_signal_emit_by_name(view, "context-menu", menu, event, hit, &shown.handled);
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    shown.left.push_back(webkit_context_menu_item_get_stock_action(item));
    // The label is read through GtkAction, which is deprecated, so the warning is silenced around
    // the call. An item without an action or label, such as a separator, records an empty string.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    shown.labels.emplace_back(label ? label : "");
    GAction* gaction = webkit_context_menu_item_get_gaction(item);
    shown.enabled.push_back(!gaction || g_action_get_enabled(gaction));
  }
  // The test owns event, hit and menu and releases them after the signal. The items belong to the
  // menu.
  gdk_event_free(event);
  g_object_unref(hit);
  g_object_unref(menu);
  return shown;
}

// The command function always returns false, because only the view is needed here. The tracer
// collects one line per raised menu.
TEST(ContextMenu, TheViewShowsNothingOnThePageAndTheEditingEntriesInAField) {
  test::PageFixture page{test::bridge_page(),
                         [](std::string_view, Json, shell::ReplyFn) { return false; }};
  std::vector<std::string> traced;
  limit_context_menu(page.view(), [&traced](std::string_view what) { traced.emplace_back(what); });

  Shown on_page = raise_menu(page.view(), {kBack, kForward, kStop, kReload}, false);
  // On the page nothing is kept, so the handler returns TRUE and no menu appears.
  EXPECT_TRUE(on_page.handled);

  Shown in_field =
      raise_menu(page.view(), {kCut, kCopy, kPaste, kSep, kReload, kSep, kSelectAll}, true);
  // In a field the menu stays. Reload and its leading separator are removed, so the separator
  // before Select All remains. Cut stays disabled under its new label.
  EXPECT_FALSE(in_field.handled);
  EXPECT_EQ(in_field.left,
            (std::vector<WebKitContextMenuAction>{
                WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
  EXPECT_EQ(in_field.labels,
            (std::vector<std::string>{"잘라내기", "복사", "붙여넣기", "", "모두 선택"}));
  EXPECT_EQ(in_field.enabled, (std::vector<bool>{false, true, true, true, true}));

  // A field menu with nothing keepable is suppressed just like the page's.
  Shown reload_only = raise_menu(page.view(), {kReload}, true);
  EXPECT_TRUE(reload_only.handled);

  // An entry with a submenu keeps it under its new label.
  WebKitContextMenu* menu = webkit_context_menu_new();
  // A Unicode item carrying a one-item Copy submenu checks that relabelling keeps the submenu
  // attached.
  WebKitContextMenuItem* unicode =
      webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_UNICODE);
  WebKitContextMenu* controls = webkit_context_menu_new();
  webkit_context_menu_append(
      controls, webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_COPY));
  webkit_context_menu_item_set_submenu(unicode, controls);
  webkit_context_menu_append(menu, unicode);
  auto* hit = WEBKIT_HIT_TEST_RESULT(g_object_new(
      WEBKIT_TYPE_HIT_TEST_RESULT, "context",
      WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT | WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE, nullptr));
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  // handled starts as TRUE, so a FALSE result shows the handler wrote it.
  gboolean handled = TRUE;
  g_signal_emit_by_name(page.view(), "context-menu", menu, event, hit, &handled);
  EXPECT_FALSE(handled);
  ASSERT_EQ(webkit_context_menu_get_n_items(menu), 1u);
  WebKitContextMenuItem* shown = webkit_context_menu_get_item_at_position(menu, 0);
  EXPECT_EQ(webkit_context_menu_item_get_stock_action(shown), WEBKIT_CONTEXT_MENU_ACTION_UNICODE);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_STREQ(gtk_action_get_label(webkit_context_menu_item_get_action(shown)),
               "유니코드 제어 문자 넣기");
  G_GNUC_END_IGNORE_DEPRECATIONS
  WebKitContextMenu* kept = webkit_context_menu_item_get_submenu(shown);
  ASSERT_TRUE(kept);
  EXPECT_EQ(webkit_context_menu_get_n_items(kept), 1u);
  gdk_event_free(event);
  g_object_unref(hit);
  g_object_unref(menu);

  // One line per raised menu, in order: the page, the field, Reload alone, and the Unicode item.
  // Only the names of kept entries are listed, never separators, and "none" marks an empty result.
  EXPECT_EQ(traced, (std::vector<std::string>{"@context-menu none",
                                              "@context-menu cut copy paste select-all",
                                              "@context-menu none", "@context-menu unicode"}));
}

}  // namespace
}  // namespace kivo::desktop
