/*
 * Replaces WebKit's alert and confirm boxes with GTK message dialogs. use_own_script_dialogs
 * attaches one Owner per view to its script-dialog signal. Each alert or confirm then gets a modal
 * box that does not block, plus a heap Open holding a reference on WebKit's dialog. on_response
 * reports the answer, closes the dialog and frees the Open and the box. With a trace set,
 * on_mapped reports the box as laid out once it is on screen.
 */
#include <utility>

#include "base/json.h"
#include "desktop/script_dialog.h"

namespace kivo::desktop {
namespace {

// Shared by every box of one view; deleted by the signal connection's destroy notify.
struct Owner {
  GtkWindow* parent;
  std::string title;
  std::function<void(std::string_view)> trace;
};

// One per box shown; owns the reference taken on `dialog` and is freed in on_response.
struct Open {
  WebKitScriptDialog* dialog;
  const Owner* owner;
};

void on_response(GtkDialog* box, int response, gpointer data) {
  auto* open = static_cast<Open*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(open->dialog);
  // Prompts never reach here, so this is a confirmation. Only the OK button confirms; Cancel,
  // Escape or closing the window all answer false.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
    webkit_script_dialog_confirm_set_confirmed(open->dialog, response == GTK_RESPONSE_OK);
  // Closing tells WebKit the answer is in, so the waiting page resumes; the reference taken when
  // the box opened is dropped after that.
  webkit_script_dialog_close(open->dialog);
  webkit_script_dialog_unref(open->dialog);
  delete open;
  // The box goes last, once nothing else refers to it.
  gtk_widget_destroy(GTK_WIDGET(box));
}

// What the test build is told once the dialog is on screen, from its widgets as shown.
gboolean on_mapped(GtkWidget* box, GdkEvent*, gpointer data) {
  const Owner* owner = static_cast<Open*>(data)->owner;
  OrderedJson shown;
  shown["title"] = gtk_window_get_title(GTK_WINDOW(box));
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  shown["message"] = text ? text : "";
  g_free(text);
  shown["buttons"] = OrderedJson::array();
  // Cancel first, then OK. An alert has no Cancel button, so the null check skips it.
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
    if (!button || !GTK_IS_BUTTON(button)) continue;
    int x = 0, y = 0;
    // The button's top-left corner in the dialog's own coordinates.
    gtk_widget_translate_coordinates(button, box, 0, 0, &x, &y);
    GtkAllocation size;
    gtk_widget_get_allocation(button, &size);
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    shown["buttons"].push_back(OrderedJson{{"label", label ? label : ""},
                                           {"x", x},
                                           {"y", y},
                                           {"width", size.width},
                                           {"height", size.height}});
    // Set only when one of the two buttons holds focus.
    if (gtk_window_get_focus(GTK_WINDOW(box)) == button) shown["focus"] = label ? label : "";
  }
  owner->trace("@script-dialog " + dump_json(shown));
  // FALSE lets any other map-event handlers run as well.
  return FALSE;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto* owner = static_cast<const Owner*>(data);
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // The page asks for no text; a prompt keeps WebKit's own box and its entry.
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) return FALSE;
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  // The "%s" format keeps a '%' in the page's text from being read as a format directive.
  GtkWidget* box = gtk_message_dialog_new(
      owner->parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), owner->title.c_str());
  // A question about the main window: over its middle, and nothing to minimise or maximise.
  gtk_window_set_type_hint(GTK_WINDOW(box), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(box), TRUE);
  // The GdkWindow exists only once the widget is realised. The frame is then limited to moving and
  // closing.
  g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     gdk_window_set_functions(gtk_widget_get_window(w),
                                              GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
                   }),
                   nullptr);
  // Only a confirmation gets a Cancel button.
  if (!alert)
    gtk_dialog_add_button(GTK_DIALOG(box), std::string(kDialogCancel).c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* confirm =
      gtk_dialog_add_button(GTK_DIALOG(box), std::string(kDialogConfirm).c_str(), GTK_RESPONSE_OK);
  // Enter confirms; Escape answers GTK_RESPONSE_DELETE_EVENT, which is no confirmation.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // Focus starts on the confirm button, which a trace reports as "focus".
  gtk_widget_grab_focus(confirm);

  // The page waits until the box is answered; the main loop goes on meanwhile.
  auto* open = new Open{webkit_script_dialog_ref(dialog), owner};
  // The same Open goes to both handlers; on_response alone frees it.
  g_signal_connect(box, "response", G_CALLBACK(on_response), open);
  if (owner->trace) g_signal_connect(box, "map-event", G_CALLBACK(on_mapped), open);
  // Shown rather than run, so no nested main loop is entered.
  gtk_widget_show(box);
  // TRUE tells WebKit the dialog is handled, so it shows none of its own.
  return TRUE;
}

}  // namespace

void use_own_script_dialogs(WebKitWebView* view, GtkWindow* parent, std::string title,
                            std::function<void(std::string_view)> trace) {
  // The Owner is freed by the destroy notify when this handler is disconnected, such as when the
  // view is finalised.
  g_signal_connect_data(
      view, "script-dialog", G_CALLBACK(on_script_dialog),
      new Owner{parent, std::move(title), std::move(trace)},
      [](gpointer p, GClosure*) { delete static_cast<Owner*>(p); }, GConnectFlags(0));
}

}  // namespace kivo::desktop
