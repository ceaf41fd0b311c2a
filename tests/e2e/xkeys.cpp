// Test helper: a keyboard and a mouse for what the WebDriver cannot reach (the GTK dialogs, the
// web view's own menu), through the X server's XTEST extension, as a user's input would arrive.
//   xkeys focus ID        gives the window the input focus, as a window manager would
//   xkeys type TEXT       types UTF-8 text; characters without a key get a spare one
//   xkeys key COMBO...    presses combinations such as ctrl+l, Return, Escape
//   xkeys click ID X Y B  presses and releases mouse button B at X,Y of window ID
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<unsigned> code_points(const std::string& s) {
  std::vector<unsigned> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

KeySym keysym_of(unsigned cp) {
  if (cp == '\n') return XK_Return;
  if (cp == '\t') return XK_Tab;
  // Latin-1 keysyms are the code points; every other character has its Unicode keysym.
  return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ? cp : 0x01000000 + cp;
}

void settle(Display* d) { XSync(d, False); }

void tap(Display* d, KeyCode code, bool shift) {
  KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
  settle(d);
}

// Keycodes that no keysym uses, lent to the characters the keyboard map lacks.
std::vector<KeyCode> spare_keycodes(Display* d) {
  int low, high, per;
  XDisplayKeycodes(d, &low, &high);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  std::vector<KeyCode> found;
  for (int code = high; code >= low; --code) {
    bool empty = true;
    for (int j = 0; j < per; ++j)
      if (map[(code - low) * per + j] != NoSymbol) empty = false;
    if (empty) found.push_back(static_cast<KeyCode>(code));
  }
  XFree(map);
  return found;
}

// Each missing character gets a key of its own before any key is pressed, and keeps it: a
// key remapped while the window still reads an earlier press would be read as the new one.
int type_text(Display* d, const std::string& text) {
  std::vector<KeyCode> spare = spare_keycodes(d);
  struct Stroke {
    KeyCode code;
    bool shift;
  };
  std::vector<Stroke> strokes;
  std::map<KeySym, KeyCode> lent;
  for (unsigned cp : code_points(text)) {
    KeySym sym = keysym_of(cp);
    KeyCode code = XKeysymToKeycode(d, sym);
    bool shift = false;
    if (code) {
      shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
      if (shift && XkbKeycodeToKeysym(d, code, 0, 1) != sym) code = 0;
    }
    if (!code && lent.count(sym)) code = lent[sym];
    if (!code) {
      if (spare.empty()) {
        std::fprintf(stderr, "xkeys: no spare keycode left\n");
        return 1;
      }
      code = spare.back();
      spare.pop_back();
      KeySym both[2] = {sym, sym};
      XChangeKeyboardMapping(d, code, 2, both, 1);
      lent[sym] = code;
    }
    strokes.push_back({code, shift});
  }
  settle(d);
  for (const auto& s : strokes) tap(d, s.code, s.shift);
  return 0;
}

int press(Display* d, const std::string& combo) {
  std::vector<KeyCode> held;
  size_t start = 0;
  while (true) {
    size_t plus = combo.find('+', start);
    std::string name =
        combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (name == "ctrl") name = "Control_L";
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
      std::fprintf(stderr, "xkeys: no key %s\n", name.c_str());
      return 1;
    }
    held.push_back(code);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (KeyCode c : held) XTestFakeKeyEvent(d, c, True, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it)
    XTestFakeKeyEvent(d, *it, False, CurrentTime);
  settle(d);
  return 0;
}

int click(Display* d, Window w, int x, int y, unsigned button) {
  int root_x = 0, root_y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &root_x, &root_y, &child)) {
    std::fprintf(stderr, "xkeys: window %lu is not on this screen\n", w);
    return 1;
  }
  XTestFakeMotionEvent(d, DefaultScreen(d), root_x, root_y, CurrentTime);
  settle(d);
  XTestFakeButtonEvent(d, button, True, CurrentTime);
  XTestFakeButtonEvent(d, button, False, CurrentTime);
  settle(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: xkeys focus ID | type TEXT | key COMBO... | click ID X Y BUTTON\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xkeys: no display\n");
    return 1;
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "xkeys: the X server has no XTEST\n");
    return 1;
  }
  std::string verb = argv[1];
  int rc = 2;
  if (verb == "focus") {
    XSetInputFocus(d, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), RevertToParent,
                   CurrentTime);
    settle(d);
    rc = 0;
  } else if (verb == "type") {
    rc = type_text(d, argv[2]);
  } else if (verb == "click" && argc == 6) {
    rc = click(d, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), std::atoi(argv[3]),
               std::atoi(argv[4]), static_cast<unsigned>(std::atoi(argv[5])));
  } else if (verb == "key") {
    rc = 0;
    for (int i = 2; i < argc && rc == 0; ++i) rc = press(d, argv[i]);
  }
  XCloseDisplay(d);
  return rc;
}
