// The page's alert and confirm boxes as dialogs of the program's own: titled with the product's
// name, modal to the main window, the page's text as their message and Korean buttons, where
// WebKit's own would be titled "JavaScript - app://localhost/index.html" with "Cancel" and "OK".
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace kivo::desktop {

inline constexpr std::string_view kDialogCancel = "취소";
inline constexpr std::string_view kDialogConfirm = "확인";

// Answers `view`'s alerts and confirmations (Escape cancels, Enter confirms) with dialogs over
// `parent`. `trace` (test builds) is told "@script-dialog" and the shown dialog as JSON: its
// title, message, focused button and each button's label and place in the dialog's window.
void use_own_script_dialogs(WebKitWebView* view, GtkWindow* parent, std::string title,
                            std::function<void(std::string_view)> trace = {});

}  // namespace kivo::desktop
