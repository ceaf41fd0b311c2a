/*
 * Wraps a GTK input-method multicontext in a WebKit input-method context subclass, so the view can
 * use XIM through the top-level window. keep_view_off_xim makes the multicontext and keeps it only
 * when its module is XIM. It then relays GTK's signals as the WebKit signals the view listens to
 * and installs the context on the view. WebKit's calls for keys, focus, cursor area, surrounding
 * text and preedit are forwarded to the GTK context. Realizing and unrealizing the view set and
 * clear the client window, and dispose drops the connections and the weak pointer.
 */
#include <string>

#include "desktop/input_method.h"
#include "desktop/xim_context.h"

namespace kivo::desktop {
namespace {

// The WebKit parent must come first for GObject casts to work; GObject zero-fills the rest and
// runs no C++ constructors on it.
struct TopXimContext {
  WebKitInputMethodContext parent;
  GtkIMContext* gtk;  // GTK's multicontext, whose module is XIM
  GtkWidget* view;    // not owned: the view owns this context
  // A pointer because instance memory gets no C++ construction: init allocates it and finalize
  // frees it. It holds the last text WebKit reported, replayed when GTK asks.
  std::string* surrounding;
  // The cursor index as WebKit last gave it, handed to GTK unchanged.
  int surrounding_cursor;
};

struct TopXimContextClass {
  WebKitInputMethodContextClass parent_class;
};

// Defines top_xim_context_get_type and top_xim_context_parent_class, and needs the _init and
// _class_init functions below.
G_DEFINE_TYPE(TopXimContext, top_xim_context, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

TopXimContext* self_of(WebKitInputMethodContext* context) {
  return G_TYPE_CHECK_INSTANCE_CAST(context, top_xim_context_get_type(), TopXimContext);
}

// Null when the view is not yet inside a top-level, so the client window is cleared rather than
// set to an inner window.
GdkWindow* toplevel_window(GtkWidget* view) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  return gtk_widget_is_toplevel(top) ? gtk_widget_get_window(top) : nullptr;
}

// The top-level's GdkWindow is used, so the view's own window never has to become native.
void on_view_realized(GtkWidget* view, gpointer data) {
  gtk_im_context_set_client_window(static_cast<TopXimContext*>(data)->gtk, toplevel_window(view));
}

// Detaches GTK's context while the view has no window.
void on_view_unrealized(GtkWidget*, gpointer data) {
  gtk_im_context_set_client_window(static_cast<TopXimContext*>(data)->gtk, nullptr);
}

// GTK's signals, passed on as WebKit's.
void on_commit(GtkIMContext*, const char* text, gpointer self) {
  g_signal_emit_by_name(self, "committed", text);
}
void on_preedit_start(GtkIMContext*, gpointer self) {
  g_signal_emit_by_name(self, "preedit-started");
}
void on_preedit_changed(GtkIMContext*, gpointer self) {
  g_signal_emit_by_name(self, "preedit-changed");
}
void on_preedit_end(GtkIMContext*, gpointer self) {
  g_signal_emit_by_name(self, "preedit-finished");
}
// TRUE tells GTK the deletion was handled; WebKit's signal takes the count as unsigned.
gboolean on_delete_surrounding(GtkIMContext*, int offset, int n_chars, gpointer self) {
  g_signal_emit_by_name(self, "delete-surrounding", offset, static_cast<guint>(n_chars));
  return TRUE;
}
// WebKit tells the text around the cursor as it changes; GTK asks for it when it needs it.
gboolean on_retrieve_surrounding(GtkIMContext* gtk, gpointer data) {
  // Hands GTK the text stored by notify_surrounding; before WebKit sends any, this is the empty
  // string with cursor 0.
  auto* self = static_cast<TopXimContext*>(data);
  gtk_im_context_set_surrounding(gtk, self->surrounding->c_str(),
                                 static_cast<int>(self->surrounding->size()),
                                 self->surrounding_cursor);
  return TRUE;
}

void set_enable_preedit(WebKitInputMethodContext* context, gboolean enabled) {
  gtk_im_context_set_use_preedit(self_of(context)->gtk, enabled);
}

void get_preedit(WebKitInputMethodContext* context, char** text, GList** underlines,
                 guint* cursor_offset) {
  // The preedit string goes to the caller when it asks for text and is freed here otherwise; GTK's
  // attributes are dropped in favour of one underline.
  gchar* preedit = nullptr;
  PangoAttrList* attrs = nullptr;
  int cursor = 0;
  gtk_im_context_get_preedit_string(self_of(context)->gtk, &preedit, &attrs, &cursor);
  if (underlines) {
    // The text being composed, underlined whole.
    glong length = preedit ? g_utf8_strlen(preedit, -1) : 0;
    *underlines = length > 0 ? g_list_prepend(nullptr, webkit_input_method_underline_new(
                                                           0, static_cast<guint>(length)))
                             : nullptr;
  }
  // A negative cursor from GTK becomes 0 for WebKit's unsigned offset.
  if (cursor_offset) *cursor_offset = static_cast<guint>(cursor < 0 ? 0 : cursor);
  if (text)
    *text = preedit;
  else
    g_free(preedit);
  if (attrs) pango_attr_list_unref(attrs);
}

gboolean filter_key_event(WebKitInputMethodContext* context, GdkEventKey* event) {
  return gtk_im_context_filter_keypress(self_of(context)->gtk, event);
}

void notify_focus_in(WebKitInputMethodContext* context) {
  gtk_im_context_focus_in(self_of(context)->gtk);
}

void notify_focus_out(WebKitInputMethodContext* context) {
  gtk_im_context_focus_out(self_of(context)->gtk);
}

// The cursor comes in the view's coordinates, the client window is the top-level's.
void notify_cursor_area(WebKitInputMethodContext* context, int x, int y, int width, int height) {
  TopXimContext* self = self_of(context);
  GtkWidget* top = gtk_widget_get_toplevel(self->view);
  int tx = 0, ty = 0;
  // When the view has no common top-level the point cannot be translated, and GTK keeps its
  // previous cursor location.
  if (!gtk_widget_translate_coordinates(self->view, top, x, y, &tx, &ty)) return;
  GdkRectangle area{tx, ty, width, height};
  gtk_im_context_set_cursor_location(self->gtk, &area);
}

void notify_surrounding(WebKitInputMethodContext* context, const char* text, guint length,
                        guint cursor_index, guint) {
  TopXimContext* self = self_of(context);
  // A null text stores an empty string. The unnamed last parameter is ignored.
  self->surrounding->assign(text ? text : "", text ? length : 0);
  self->surrounding_cursor = static_cast<int>(cursor_index);
}

void reset(WebKitInputMethodContext* context) { gtk_im_context_reset(self_of(context)->gtk); }

// GObject may run dispose more than once, so each part is cleared after release and skipped when
// already null.
void dispose(GObject* object) {
  auto* self = G_TYPE_CHECK_INSTANCE_CAST(object, top_xim_context_get_type(), TopXimContext);
  if (self->gtk) {
    g_signal_handlers_disconnect_by_data(self->gtk, self);
    gtk_im_context_set_client_window(self->gtk, nullptr);
    g_clear_object(&self->gtk);
  }
  if (self->view) {
    g_signal_handlers_disconnect_by_data(self->view, self);
    // The weak pointer goes before the field is cleared; otherwise the view's later finalization
    // would write into this instance after it is freed.
    g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
    self->view = nullptr;
  }
  G_OBJECT_CLASS(top_xim_context_parent_class)->dispose(object);
}

// Runs once, after dispose, and frees the string allocated in init.
void finalize(GObject* object) {
  delete G_TYPE_CHECK_INSTANCE_CAST(object, top_xim_context_get_type(), TopXimContext)->surrounding;
  G_OBJECT_CLASS(top_xim_context_parent_class)->finalize(object);
}

void top_xim_context_init(TopXimContext* self) {
  self->gtk = nullptr;
  self->view = nullptr;
  self->surrounding = new std::string;
  self->surrounding_cursor = 0;
}

void top_xim_context_class_init(TopXimContextClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  G_OBJECT_CLASS(klass)->finalize = finalize;
  WebKitInputMethodContextClass* im = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  im->set_enable_preedit = set_enable_preedit;
  im->get_preedit = get_preedit;
  im->filter_key_event = filter_key_event;
  im->notify_focus_in = notify_focus_in;
  im->notify_focus_out = notify_focus_out;
  im->notify_cursor_area = notify_cursor_area;
  im->notify_surrounding = notify_surrounding;
  im->reset = reset;
}

}  // namespace

bool keep_view_off_xim(WebKitWebView* view) {
  // A fresh multicontext is made only to learn which module GTK uses for this process; it is
  // released again unless that module is XIM.
  GtkIMContext* gtk = gtk_im_multicontext_new();
  // The multicontext settles on its module when first used; GTK keeps that choice.
  gtk_im_context_reset(gtk);
  const char* module = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(gtk));
  // A null id or any other module leaves WebKit's own input-method handling in place.
  if (!module || module != std::string_view(kXimModule)) {
    g_object_unref(gtk);
    return false;
  }
  auto* self = static_cast<TopXimContext*>(g_object_new(top_xim_context_get_type(), nullptr));
  self->gtk = gtk;
  self->view = GTK_WIDGET(view);
  // Clears self->view if the view is finalized first, so dispose does not touch a dead widget.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
  g_signal_connect(gtk, "commit", G_CALLBACK(on_commit), self);
  g_signal_connect(gtk, "preedit-start", G_CALLBACK(on_preedit_start), self);
  g_signal_connect(gtk, "preedit-changed", G_CALLBACK(on_preedit_changed), self);
  g_signal_connect(gtk, "preedit-end", G_CALLBACK(on_preedit_end), self);
  g_signal_connect(gtk, "delete-surrounding", G_CALLBACK(on_delete_surrounding), self);
  g_signal_connect(gtk, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), self);
  g_signal_connect(view, "realize", G_CALLBACK(on_view_realized), self);
  g_signal_connect(view, "unrealize", G_CALLBACK(on_view_unrealized), self);
  // Covers a view that is already realized, whose realize signal has already passed.
  if (gtk_widget_get_realized(GTK_WIDGET(view))) on_view_realized(GTK_WIDGET(view), self);
  webkit_web_view_set_input_method_context(view, WEBKIT_INPUT_METHOD_CONTEXT(self));
  // Drops the reference from g_object_new, leaving the view's reference to keep the context alive.
  g_object_unref(self);
  return true;
}

}  // namespace kivo::desktop
