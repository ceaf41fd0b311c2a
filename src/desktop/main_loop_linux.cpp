/*
 * Queues a heap copy of `fn` as an idle source at default priority. GLib calls it once, since the
 * callback returns G_SOURCE_REMOVE, and then deletes the copy through the destroy notify.
 */
#include <glib.h>

#include "desktop/main_loop.h"

namespace kivo::desktop {

void run_on_main_loop(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace kivo::desktop
