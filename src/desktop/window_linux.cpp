#include <string>

#include "desktop/window.h"

namespace kivo::desktop {

GdkPixbuf* icon_pixbuf(const IconPixels& pixels) {
  return gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                  kIconSize * 4, nullptr, nullptr);
}

GtkWindow* new_main_window(const WindowConfig& config, const IconPixels& icon, GtkWidget* content) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  GdkPixbuf* pixbuf = icon_pixbuf(icon);
  gtk_window_set_icon(window, pixbuf);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  gtk_container_add(GTK_CONTAINER(window), content);
  return window;
}

void show_main_window(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present(window);
}

void hide_main_window(GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); }

}  // namespace kivo::desktop
