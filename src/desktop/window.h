// The window `main`: its size, title and icon, and the operations the tray asks of it.
#pragma once

#include <gtk/gtk.h>

#include "shell/context.h"

namespace kivo::desktop {

// The compiled-in icon as a pixbuf (a new reference; the pixels are not copied).
GdkPixbuf* icon_pixbuf(const shell::IconPixels& pixels);

// A toplevel holding `content`, sized and titled from the configuration. Not shown yet.
GtkWindow* new_main_window(const shell::WindowConfig& config, const shell::IconPixels& icon,
                           GtkWidget* content);

// Shows the window, restores it when minimised and gives it the focus, as asked at `time` (an X
// server time; GDK_CURRENT_TIME for the program's last input).
void show_main_window(GtkWindow* window, guint32 time = GDK_CURRENT_TIME);
void hide_main_window(GtkWindow* window);

}  // namespace kivo::desktop
