/*
 * Reads what GTK would decide its input-method module from (the GTK_IM_MODULE variable,
 * GtkSettings' gtk-im-module, the display kind, the LC_CTYPE locale, XMODIFIERS and the module
 * cache) into an ImSituation. When im_module_to_choose names a module, it is written back into
 * GtkSettings' gtk-im-module.
 */
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <clocale>

#include "desktop/input_method.h"

namespace kivo::desktop {
namespace {

// The modules GTK can load: those its module cache lists, and the simple context it holds
// itself.
std::vector<std::string> installed_modules() {
  // The rc call is deprecated in GTK 3; these macros silence its warning for that one line.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gchar* file = gtk_rc_get_im_module_file();
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::vector<std::string> ids;
  gchar* text = nullptr;
  gsize size = 0;
  // A missing or unreadable cache leaves the list empty; text is then still null, and g_free on
  // null does nothing.
  if (file && g_file_get_contents(file, &text, &size, nullptr))
    ids = im_module_ids(std::string_view(text, size));
  g_free(text);
  g_free(file);
  ids.emplace_back(kSimpleImModule);
  return ids;
}

}  // namespace

void choose_input_method_module() {
  GtkSettings* settings = gtk_settings_get_default();
  // Without default settings there is nothing to write the choice into.
  if (!settings) return;
  ImSituation s;
  if (const char* v = g_getenv("GTK_IM_MODULE")) s.env_module = v;
  gchar* chosen = nullptr;
  // A string property comes back as a fresh copy, so it is freed right after use.
  g_object_get(settings, "gtk-im-module", &chosen, nullptr);
  s.setting = chosen ? chosen : "";
  g_free(chosen);
#ifdef GDK_WINDOWING_X11
  // Checked at run time: an X11-capable GTK may still be running on a Wayland display.
  s.x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
  s.x11 = false;
#endif
  const char* ctype = std::setlocale(LC_CTYPE, nullptr);
  s.lc_ctype = ctype ? ctype : "";
  if (const char* v = g_getenv("XMODIFIERS")) s.xmodifiers = v;
  s.installed = installed_modules();
  if (auto module = im_module_to_choose(s))
    g_object_set(settings, "gtk-im-module", module->c_str(), nullptr);
}

}  // namespace kivo::desktop
