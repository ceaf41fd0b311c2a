// The page facilities as the page reaches them: through bridge.js, the bridge and GTK.
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace kivo::desktop {
namespace {

// No command function is passed, so only the page facilities answer. The folder must match
// platform::download_dir, and permission must read as granted both ways.
TEST(Facilities, DownloadFolderAndNotificationPermission) {
  test::PageFixture page(test::bridge_page(), nullptr);
  Json out = page.run(R"js(
    const b = window.bridge;
    return [await b.downloadDir(), await b.isPermissionGranted(), await b.requestPermission()];)js");
  auto expected = platform::download_dir();
  ASSERT_TRUE(expected);
  EXPECT_EQ(out, Json::array({expected->string(), true, "granted"}));
}

// The clipboard is set through GTK and read through bridge.js. Once cleared, the read must reject
// with a plain text.
TEST(Facilities, ClipboardText) {
  test::PageFixture page(test::bridge_page(), nullptr);
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "https://www.youtube.com/watch?v=abc 한글", -1);
  EXPECT_EQ(page.run("return await window.bridge.readClipboardText();"),
            "https://www.youtube.com/watch?v=abc 한글");
  gtk_clipboard_clear(clipboard);
  EXPECT_EQ(page.run("try { return await window.bridge.readClipboardText(); } catch (e) { return "
                     "'rejected: ' + e; }"),
            "rejected: The clipboard is empty or holds no text.");
}

// Polls the toplevel windows until a visible file chooser appears. If spin_until gives up, it
// returns nullptr. Only the list is freed, not the windows in it.
GtkFileChooser* open_chooser() {
  GtkFileChooser* found = nullptr;
  test::spin_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
        found = GTK_FILE_CHOOSER(w->data);
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

// Runs twice, first accepting and then cancelling. The chooser must start in the folder the page
// passed, pick exactly one folder, and resolve with {v: path} or {v: null}, never a rejection.
TEST(Facilities, FolderPickerStartsInTheSaveFolderAndAnswersThePickOrNull) {
  test::TempDir dir;
  test::PageFixture page(test::bridge_page(), nullptr);
  for (bool accept : {true, false}) {
    // window.picked is reset each round, so polling waits for this round's answer. dump_json
    // writes the path as a quoted string literal for the script.
    page.run(
        "window.picked = undefined;"
        "window.bridge.openFolderDialog(" +
        dump_json(Json(dir.path().string())) +
        ")"
        ".then((v) => { window.picked = {v}; }, (e) => { window.picked = {e}; });"
        "return true;");
    GtkFileChooser* chooser = open_chooser();
    ASSERT_NE(chooser, nullptr) << "no folder chooser was shown";
    // The page names no title: the chooser takes the product's name, never the executable's.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Kivo 유튜브 다운로더");
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    char* current = gtk_file_chooser_get_current_folder(chooser);
    EXPECT_STREQ(current, dir.path().c_str());
    g_free(current);
    // The chooser's own buttons would do this; accepting takes the folder it shows.
    gtk_dialog_response(GTK_DIALOG(chooser), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(
        test::spin_until([&] { return page.run("return window.picked !== undefined;") == true; }));
    Json picked = page.run("return window.picked;");
    if (accept)
      EXPECT_EQ(picked, Json({{"v", dir.path().string()}}));
    else
      EXPECT_EQ(picked, Json({{"v", nullptr}}));
  }
}

}  // namespace
}  // namespace kivo::desktop
