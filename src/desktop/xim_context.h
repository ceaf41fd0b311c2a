// Keeps GTK's XIM module working without turning the view's window native: GTK's own context
// gets the top-level window, native already, as its client window, and the view talks to it
// through an input-method context of the program's own. Needed where XIM is still chosen (an
// explicit GTK_IM_MODULE=xim, which XIM-only input methods need): with compositing off, as
// under Xvfb and on many virtual and remote desktops, the view draws without compositing
// whatever its acceleration policy, and such a view in a native window never paints again.
#pragma once

#include <webkit2/webkit2.h>

namespace kivo::desktop {

// Gives `view` that context when GTK's module for this process goes through XIM; every other
// module keeps WebKit's own handling. Call before the view is realised. True when it was given.
bool keep_view_off_xim(WebKitWebView* view);

}  // namespace kivo::desktop
