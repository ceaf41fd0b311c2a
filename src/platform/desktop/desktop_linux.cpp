/*
 * Opens the GTK display through gtk_init_check; run answers only with a start-up error naming the
 * desktop layer as not built.
 */
#include <gtk/gtk.h>

#include "platform/desktop/desktop.h"

namespace kivo::desktop {

bool init_display() { return gtk_init_check(nullptr, nullptr); }

Result<int> run(const AppContext&, const Options&) { return error("Failed to setup app: desktop layer not built"); }

}  // namespace kivo::desktop
