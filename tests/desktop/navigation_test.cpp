#include "desktop/navigation.h"

#include <gtest/gtest.h>

namespace kivo::desktop {
namespace {

using K = NavigationKind;
using V = NavigationVerdict;

struct Case {
  const char* uri;
  K kind;
  bool link;
  unsigned button;
  const char* mods;  // c(trl) s(hift) a(lt) m(eta/super)
  V verdict;
};

NavigationRequest request(const Case& c) {
  NavigationRequest r;
  r.uri = c.uri;
  r.kind = c.kind;
  r.link_click = c.link;
  r.mouse_button = c.button;
  for (const char* m = c.mods; *m; ++m) {
    r.ctrl |= *m == 'c';
    r.shift |= *m == 's';
    r.alt |= *m == 'a';
    r.super_key |= *m == 'm';
  }
  return r;
}

TEST(Navigation, Decisions) {
  const Case cases[] = {
      // The page's own origin loads in place, however it is reached.
      {"app://localhost/index.html", K::Navigation, false, 0, "", V::Allow},
      {"app://localhost/index.html?x=1#top", K::Navigation, true, 1, "", V::Allow},
      {"app://localhost", K::Navigation, false, 0, "", V::Allow},
      {"app://localhost/other", K::Navigation, true, 1, "c", V::Allow},
      // Look-alikes of the origin are elsewhere.
      {"app://localhost.evil/index.html", K::Navigation, false, 0, "", V::Drop},
      {"app://localhost:8080/index.html", K::Navigation, false, 0, "", V::Drop},
      {"app://other/index.html", K::Navigation, false, 0, "", V::Drop},
      {"app://localhostx", K::Navigation, false, 0, "", V::Drop},
      {"http://localhost/index.html", K::Navigation, false, 0, "", V::Drop},
      // A new window of the page's own origin is not opened either.
      {"app://localhost/index.html", K::NewWindow, true, 1, "", V::Drop},
      // Link clicks meant for a new window go to the opener (its schemes, its scope).
      {"https://example.com/", K::NewWindow, true, 1, "", V::OpenExternally},
      {"http://example.com/", K::NewWindow, true, 1, "", V::OpenExternally},
      {"mailto:someone@example.com", K::NewWindow, true, 1, "", V::OpenExternally},
      {"tel:+82101234", K::NewWindow, true, 1, "", V::OpenExternally},
      {"https://example.com/", K::Navigation, true, 1, "c", V::OpenExternally},
      {"https://example.com/", K::Navigation, true, 1, "s", V::OpenExternally},
      {"https://example.com/", K::NewWindow, true, 1, "cs", V::OpenExternally},
      // ... but not with Alt or Super held, nor with another button.
      {"https://example.com/", K::NewWindow, true, 1, "a", V::Drop},
      {"https://example.com/", K::NewWindow, true, 1, "m", V::Drop},
      {"https://example.com/", K::Navigation, true, 1, "ca", V::Drop},
      {"https://example.com/", K::NewWindow, true, 2, "", V::Drop},
      {"https://example.com/", K::NewWindow, true, 3, "", V::Drop},
      // A plain click on an outside link, a script's redirect, a popup, a dropped file: nothing.
      {"https://example.com/", K::Navigation, true, 1, "", V::Drop},
      {"https://example.com/", K::Navigation, false, 0, "", V::Drop},
      {"https://example.com/", K::NewWindow, false, 0, "", V::Drop},
      {"file:///home/user/video.mp4", K::Navigation, false, 0, "", V::Drop},
      {"file:///etc/passwd", K::NewWindow, true, 1, "", V::Drop},
      // Schemes outside the opener's.
      {"ftp://example.com/x", K::NewWindow, true, 1, "", V::Drop},
      {"javascript:alert(1)", K::NewWindow, true, 1, "", V::Drop},
      {"data:text/html,<p>x</p>", K::NewWindow, true, 1, "", V::Drop},
      {"about:blank", K::Navigation, false, 0, "", V::Drop},
      {"", K::Navigation, false, 0, "", V::Drop},
      // The scope compares exactly: an address the opener's patterns do not name stays shut.
      {"HTTPS://example.com/", K::NewWindow, true, 1, "", V::Drop},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decide_navigation(request(c)), c.verdict)
        << c.uri << (c.kind == K::NewWindow ? " new-window" : " navigation") << " link=" << c.link
        << " button=" << c.button << " mods=" << c.mods;
}

}  // namespace
}  // namespace kivo::desktop
