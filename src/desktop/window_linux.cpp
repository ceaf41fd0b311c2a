#include <fmt/format.h>

#include <string>

#include "desktop/background.h"
#include "desktop/window.h"

namespace kivo::desktop {

GdkPixbuf* icon_pixbuf(const shell::IconPixels& pixels) {
  return gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, shell::kIconSize,
                                  shell::kIconSize, shell::kIconSize * 4, nullptr, nullptr);
}

namespace {

GdkRGBA page_background() {
  const Rgb& c = kPageBackground;
  return {c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0};
}

// Also what the X server shows before the toolkit first draws.
void on_realize(GtkWidget* widget, gpointer) {
  const GdkRGBA rgba = page_background();
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(widget), &rgba);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The toolkit's own window background is light; the page's shows from the first frame.
void start_in_page_background(GtkWindow* window) {
  const Rgb& c = kPageBackground;
  const std::string css =
      fmt::format("window {{ background-color: #{:02x}{:02x}{:02x}; }}", c.red, c.green, c.blue);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
}

}  // namespace

GtkWindow* new_main_window(const shell::WindowConfig& config, const shell::IconPixels& icon,
                           GtkWidget* content) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  start_in_page_background(window);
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
