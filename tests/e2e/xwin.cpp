// Test helper: looks at and closes an application's X11 windows, as a window manager would.
//   xwin list PID     one JSON line per top-level window of the process (_NET_WM_PID)
//   xwin close ID     sends WM_DELETE_WINDOW to the window
//   xwin shot ID FILE saves what the window shows as a PNG
//   xwin screen FILE  saves the whole screen as a PNG
//   xwin frames TITLE STOP PREFIX
//                     waits for a window of that title to be mapped, then reads what it shows
//                     back to back until the file STOP exists, and saves each picture that
//                     differs from the one before as PREFIX-00.png, PREFIX-01.png, ...
//   xwin iconify ID   minimises the window as a window manager without _NET_WM_STATE_HIDDEN
//                     does, by unmapping it (GDK then reports it iconified); xwin restore ID
//                     maps it again
//   xwin minimise ID  asks the window manager to minimise the window, as its title bar's button
//                     does (WM_CHANGE_STATE)
//   xwin workarea 0   the work area the window manager gives (_NET_WORKAREA), as JSON [x,y,w,h]
//   xwin panel HEIGHT a panel along the screen's bottom edge that reserves HEIGHT pixels (a dock
//                     window with a strut, as a desktop's panel is); runs until killed
// A listed window is found under a window manager's frame too; it gives its place on the screen
// ("x", "y"), what the frame adds on each side ("frame": left, right, top, bottom), its type
// (the _NET_WM_WINDOW_TYPE name, "" when unset), whether the window manager has made it the
// active one ("active", _NET_ACTIVE_WINDOW) and the launch it says it answers ("startup_id",
// _NET_STARTUP_ID, "" when unset).
// Windows come and go while it looks (GTK makes and drops short-lived ones at start-up): one
// that is gone before it is read is skipped, where Xlib's default handler would end with 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_x_error = 0;

int note_x_error(Display*, XErrorEvent* e) {
  g_x_error = e->error_code;
  return 0;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool window_pid(Display* d, Window w, unsigned long* pid) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Atom atom = XInternAtom(d, "_NET_WM_PID", False);
  if (XGetWindowProperty(d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      !data || count == 0) {
    if (data) XFree(data);
    return false;
  }
  *pid = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return true;
}

std::string utf8_property(Display* d, Window w, const char* property) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Atom name = XInternAtom(d, property, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  std::string text;
  if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

std::string window_title(Display* d, Window w) { return utf8_property(d, w, "_NET_WM_NAME"); }

// The CARDINAL (or ATOM) values of a property, empty when it is not set.
std::vector<long> long_property(Display* d, Window w, const char* name, Atom kind) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, kind, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    auto* longs = reinterpret_cast<long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

std::string window_type(Display* d, Window w) {
  auto types = long_property(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
  if (types.empty()) return "";
  char* name = XGetAtomName(d, static_cast<Atom>(types[0]));
  std::string text = name ? name : "";
  if (name) XFree(name);
  return text;
}

// The clients of the process: top-level windows, or a window manager's frames' children.
void collect(Display* d, Window w, unsigned long want, int depth, std::vector<Window>& found) {
  unsigned long pid = 0;
  if (window_pid(d, w, &pid)) {
    if (pid == want) found.push_back(w);
    return;
  }
  if (depth == 0) return;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) collect(d, children[i], want, depth - 1, found);
  if (children) XFree(children);
}

int list(Display* d, unsigned long want) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 1;
  std::vector<Window> found;
  for (unsigned int i = 0; i < n; ++i) collect(d, children[i], want, 2, found);
  if (children) XFree(children);
  auto active = long_property(d, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
  for (Window w : found) {
    g_x_error = 0;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, w, &attrs)) continue;
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(d, w, &hints, &supplied);
    std::string title = window_title(d, w);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    auto frame = long_property(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    frame.resize(4, 0);
    std::string type = window_type(d, w);
    std::string startup_id = utf8_property(d, w, "_NET_STARTUP_ID");
    bool is_active = !active.empty() && static_cast<Window>(active[0]) == w;
    if (g_x_error) continue;  // destroyed while it was read
    int min_w = (hints.flags & PMinSize) ? hints.min_width : 0;
    int min_h = (hints.flags & PMinSize) ? hints.min_height : 0;
    std::printf(
        "{\"id\":%lu,\"title\":%s,\"width\":%d,\"height\":%d,\"min_width\":%d,\"min_height\":%d,"
        "\"viewable\":%s,\"x\":%d,\"y\":%d,\"frame\":[%ld,%ld,%ld,%ld],\"type\":%s,"
        "\"active\":%s,\"startup_id\":%s}\n",
        w, json_string(title).c_str(), attrs.width, attrs.height, min_w, min_h,
        attrs.map_state == IsViewable ? "true" : "false", x, y, frame[0], frame[1], frame[2],
        frame[3], json_string(type).c_str(), is_active ? "true" : "false",
        json_string(startup_id).c_str());
  }
  return 0;
}

int workarea(Display* d) {
  auto area = long_property(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL);
  if (area.size() < 4) {
    std::fprintf(stderr, "xwin: no _NET_WORKAREA (no window manager?)\n");
    return 1;
  }
  std::printf("[%ld,%ld,%ld,%ld]\n", area[0], area[1], area[2], area[3]);
  return 0;
}

int panel(Display* d, int height) {
  Window root = DefaultRootWindow(d);
  int width = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
  Window w = XCreateSimpleWindow(d, root, 0, screen_h - height, width, height, 0, 0, 0x303030);
  Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each: the whole bottom edge.
  long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(strut), 4);
  XMapWindow(d, w);
  XSync(d, False);
  std::printf("panel %lu\n", w);
  std::fflush(stdout);
  for (;;) pause();
}

int close_window(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  g_x_error = 0;
  if (!XSendEvent(d, w, False, NoEventMask, &ev)) return 1;
  XSync(d, False);
  if (g_x_error) std::fprintf(stderr, "xwin: cannot close window %lu (X error %d)\n", w, g_x_error);
  return g_x_error ? 1 : 0;
}

int set_mapped(Display* d, Window w, bool mapped) {
  g_x_error = 0;
  if (mapped)
    XMapWindow(d, w);
  else
    XUnmapWindow(d, w);
  XSync(d, False);
  if (g_x_error)
    std::fprintf(stderr, "xwin: cannot change window %lu (X error %d)\n", w, g_x_error);
  return g_x_error ? 1 : 0;
}

int minimise(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_CHANGE_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = IconicState;
  g_x_error = 0;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XSync(d, False);
  if (g_x_error)
    std::fprintf(stderr, "xwin: cannot minimise window %lu (X error %d)\n", w, g_x_error);
  return g_x_error ? 1 : 0;
}

int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// What the window shows now, or null (an error told) when it cannot be read.
XImage* grab(Display* d, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs)) {
    std::fprintf(stderr, "xwin: no window %lu\n", w);
    return nullptr;
  }
  XImage* image = XGetImage(d, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!image)
    std::fprintf(stderr, "xwin: window %lu cannot be read (X error %d; unmapped?)\n", w, g_x_error);
  return image;
}

// Saves and frees the image.
bool save(XImage* image, const char* file) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
  guchar* pixels = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
      bs = shift_of(image->blue_mask);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      guchar* out = pixels + y * stride + x * 3;
      out[0] = static_cast<guchar>((p & image->red_mask) >> rs);
      out[1] = static_cast<guchar>((p & image->green_mask) >> gs);
      out[2] = static_cast<guchar>((p & image->blue_mask) >> bs);
    }
  XDestroyImage(image);
  GError* err = nullptr;
  bool saved = gdk_pixbuf_save(pb, file, "png", &err, "compression", "1", nullptr);
  if (!saved) std::fprintf(stderr, "xwin: %s\n", err->message);
  g_clear_error(&err);
  g_object_unref(pb);
  return saved;
}

int shot(Display* d, Window w, const char* file) {
  XImage* image = grab(d, w);
  return image && save(image, file) ? 0 : 1;
}

// A mapped top-level window titled `title`, or 0.
Window mapped_window(Display* d, const std::string& title) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr, found = 0;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    g_x_error = 0;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    if (window_title(d, children[i]) == title && !g_x_error) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

bool same_picture(const XImage* a, const XImage* b) {
  return a->width == b->width && a->height == b->height && a->bytes_per_line == b->bytes_per_line &&
         std::memcmp(a->data, b->data, static_cast<size_t>(a->bytes_per_line) * a->height) == 0;
}

// The first frames as they reach the screen: read back to back and saved only afterwards, so
// that saving does not thin them out. Gives up once STOP exists without the window, and keeps
// at most 200 pictures.
int frames(Display* d, const std::string& title, const char* stop, const std::string& prefix) {
  auto stopped = [stop] { return access(stop, F_OK) == 0; };
  Window w = 0;
  while (!w && !stopped()) {
    w = mapped_window(d, title);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!w) {
    std::fprintf(stderr, "xwin: no mapped window %s\n", title.c_str());
    return 1;
  }
  std::vector<XImage*> images;
  while (!stopped() && images.size() < 200) {
    XImage* image = grab(d, w);
    if (!image) break;
    if (!images.empty() && same_picture(images.back(), image))
      XDestroyImage(image);
    else
      images.push_back(image);
  }
  bool saved = !images.empty();
  for (size_t i = 0; i < images.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "-%02zu.png", i);
    saved = save(images[i], (prefix + name).c_str()) && saved;
  }
  std::printf("%zu\n", images.size());
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: xwin list PID | xwin close ID | xwin shot ID FILE | xwin screen FILE | "
                 "xwin frames TITLE STOP PREFIX | xwin iconify ID | xwin restore ID | "
                 "xwin minimise ID | xwin workarea 0 | xwin panel HEIGHT\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xwin: cannot open display %s\n", XDisplayName(nullptr));
    return 1;
  }
  XSetErrorHandler(note_x_error);
  std::string verb = argv[1];
  unsigned long arg = std::strtoul(argv[2], nullptr, 10);
  int rc = 2;
  if (verb == "list") rc = list(d, arg);
  if (verb == "close") rc = close_window(d, arg);
  if (verb == "shot" && argc == 4) rc = shot(d, arg, argv[3]);
  if (verb == "screen") rc = shot(d, DefaultRootWindow(d), argv[2]);
  if (verb == "frames" && argc == 5) rc = frames(d, argv[2], argv[3], argv[4]);
  if (verb == "iconify") rc = set_mapped(d, arg, false);
  if (verb == "restore") rc = set_mapped(d, arg, true);
  if (verb == "minimise") rc = minimise(d, arg);
  if (verb == "workarea") rc = workarea(d);
  if (verb == "panel") rc = panel(d, static_cast<int>(arg));
  XCloseDisplay(d);
  return rc;
}
