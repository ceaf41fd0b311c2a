#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "desktop/background.h"
#include "desktop/window.h"
#include "desktop/window_fit.h"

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

// Until the window manager has framed the window, its title bar is a guess: a common one's
// height with some room to spare. The first placement corrects it.
constexpr Extent kFrameGuess{0, 40};

GdkMonitor* monitor_for_new_window(GdkDisplay* display) {
  // A window manager places a new window on the monitor under the pointer, or on the primary.
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y)) return m;
    }
  }
  if (GdkMonitor* m = gdk_display_get_primary_monitor(display)) return m;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

Extent work_area(GdkMonitor* monitor, GdkRectangle* rect_out = nullptr) {
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  if (rect_out) *rect_out = area;
  return {area.width, area.height};
}

void set_minimum(GtkWindow* window, Extent minimum) {
  GdkGeometry hints{};
  hints.min_width = minimum.width;
  hints.min_height = minimum.height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

struct Placement {
  Extent wanted, wanted_minimum;
  Extent minimum{};      // as set now
  gint64 mapped_at = 0;  // monotonic microseconds; 0 until the window is mapped
  bool done = false;
};

// What the window manager does to a new window comes in a few configure events: its frame (whose
// size it tells in _NET_FRAME_EXTENTS, maybe only after the first event) and its place. Until the
// frame is known, or for a moment after mapping without one, the window is kept inside the work
// area; later moves and sizes are the user's own.
constexpr gint64 kPlacementTime = 2 * G_USEC_PER_SEC;

gboolean on_placement(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* placement = static_cast<Placement*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (placement->done || !gdk_window || !gtk_widget_get_mapped(widget)) return FALSE;
  const gint64 now = g_get_monotonic_time();
  if (placement->mapped_at == 0) placement->mapped_at = now;
  GtkWindow* window = GTK_WINDOW(widget);
  GdkRectangle frame, area;
  gdk_window_get_frame_extents(gdk_window, &frame);
  int inner_w = 0, inner_h = 0;
  gtk_window_get_size(window, &inner_w, &inner_h);
  const Extent decorations{std::max(0, frame.width - inner_w), std::max(0, frame.height - inner_h)};
  placement->done = decorations.height > 0 || now - placement->mapped_at > kPlacementTime;
  work_area(gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window), &area);
  if (area.width <= 0 || area.height <= 0) return FALSE;
  const WindowFit fit = fit_window(placement->wanted, placement->wanted_minimum,
                                   {area.width, area.height}, decorations);
  // Once the frame is known the guess gives way to it, both ways; before, it only shrinks.
  const bool framed = decorations.height > 0;
  const Extent minimum = framed ? fit.minimum
                                : Extent{std::min(fit.minimum.width, placement->minimum.width),
                                         std::min(fit.minimum.height, placement->minimum.height)};
  if (!(minimum == placement->minimum)) {
    placement->minimum = minimum;
    set_minimum(window, minimum);
  }
  const Extent inner =
      framed ? fit.size
             : Extent{std::min(inner_w, fit.size.width), std::min(inner_h, fit.size.height)};
  if (inner.width != inner_w || inner.height != inner_h)
    gtk_window_resize(window, inner.width, inner.height);
  const int x = fit_position(frame.x, inner.width + decorations.width, area.x, area.width);
  const int y = fit_position(frame.y, inner.height + decorations.height, area.y, area.height);
  if (x != frame.x || y != frame.y) gtk_window_move(window, x, y);
  return FALSE;
}

}  // namespace

GtkWindow* new_main_window(const shell::WindowConfig& config, const shell::IconPixels& icon,
                           GtkWidget* content) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, std::string(config.title).c_str());
  // A laptop's 768 pixels less its panel, or a screen at twice the scale, has less room than the
  // configured size: the window must fit, or the bottom of the page could never be reached.
  auto* placement =
      new Placement{{config.width, config.height}, {config.min_width, config.min_height}};
  WindowFit fit{placement->wanted, placement->wanted_minimum};
  const Extent work = work_area(monitor_for_new_window(gtk_widget_get_display(GTK_WIDGET(window))));
  if (work.width > 0 && work.height > 0)
    fit = fit_window(placement->wanted, placement->wanted_minimum, work, kFrameGuess);
  gtk_window_set_default_size(window, fit.size.width, fit.size.height);
  placement->minimum = fit.minimum;
  set_minimum(window, fit.minimum);
  g_signal_connect_data(
      window, "configure-event", G_CALLBACK(on_placement), placement,
      [](gpointer p, GClosure*) { delete static_cast<Placement*>(p); }, GConnectFlags(0));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_focus_on_map(window, config.focus);
  start_in_page_background(window);
  GdkPixbuf* pixbuf = icon_pixbuf(icon);
  gtk_window_set_icon(window, pixbuf);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
  gtk_container_add(GTK_CONTAINER(window), content);
  return window;
}

void show_main_window(GtkWindow* window, guint32 time) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, time);
}

void hide_main_window(GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); }

}  // namespace kivo::desktop
