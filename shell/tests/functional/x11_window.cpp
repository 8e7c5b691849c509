// Looks at and acts on top-level windows the way a user's window manager
// would, for the functional tests:
//   x11-window find <title>              ids of managed windows with that title
//   x11-window titles -                  the titles of all managed windows
//   x11-window state <id>                {"maximized","fullscreen","width","height"}
//   x11-window restore <id>              leaves the maximized state
//   x11-window resize <id> <w> <h>       asks for a new client size
//   x11-window close <id>                asks the window to close (as its close button)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct XFreeDeleter {
  void operator()(unsigned char* p) const { XFree(p); }
};

// Reads a list of window ids or atoms. A property that is absent or of another type or format
// gives an empty list, so callers loop without a check; at most 4096 items are read.
std::vector<unsigned long> property_list(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* raw = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &count,
                         &after, &raw) == Success &&
      raw != nullptr) {
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (format == 32) {
      // Xlib hands 32-bit items over as an array of C longs, 8 bytes each on 64-bit Linux, so the
      // cast must not be to a 32-bit integer.
      auto* items = reinterpret_cast<unsigned long*>(raw);
      out.assign(items, items + count);
    }
  }
  return out;
}

std::string title_of(Display* d, Window w) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &actual, &format, &count, &after,
                         &raw) == Success &&
      raw != nullptr) {
    std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    // UTF8_STRING data has 8-bit items, so count is in bytes; the limit of 1024 above is in 4-byte
    // units and lets up to 4096 bytes through.
    return std::string(reinterpret_cast<char*>(raw), count);
  }
  return {};
}

void send_client_message(Display* d, Window w, const char* type, long a0, long a1, long a2) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = a0;
  e.xclient.data.l[1] = a1;
  e.xclient.data.l[2] = a2;
  e.xclient.data.l[3] = 1;
  // Goes to the root window with the masks that reach a window manager; e.xclient.window tells the
  // manager which window is meant.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  // Sends the queued event without waiting for its effect: exit status 0 does not mean that the
  // window has changed.
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: x11-window find|state|restore|resize|close ...\n");
    return 2;
  }
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "x11-window: no display\n");
    return 1;
  }
  Display* d = display.get();
  const std::string verb = argv[1];
  if (verb == "find") {
    // The window manager keeps this list on the root window. No match prints nothing and still
    // exits with 0, so callers must look at the output.
    for (unsigned long w : property_list(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
      if (title_of(d, w) == argv[2]) std::printf("%lu\n", w);
    }
    return 0;
  }
  if (verb == "titles") {
    // This verb does not read argv[2], but the argc check above demands one, hence the dash in its
    // usage.
    for (unsigned long w : property_list(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
      std::printf("%s\n", title_of(d, w).c_str());
    }
    return 0;
  }
  // Base 0 takes the decimal ids that find prints as well as hexadecimal ones with 0x.
  const Window w = std::strtoul(argv[2], nullptr, 0);
  if (verb == "state") {
    bool max_v = false, max_h = false, full = false;
    for (unsigned long a : property_list(d, w, "_NET_WM_STATE", XA_ATOM)) {
      max_v |= a == XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
      max_h |= a == XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
      full |= a == XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    }
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, w, &attrs)) return 1;
    // Maximized takes both directions: a window stretched only vertically has max_v true but max_h
    // false and is reported as false.
    std::printf("{\"maximized\":%s,\"fullscreen\":%s,\"width\":%d,\"height\":%d}\n",
                max_v && max_h ? "true" : "false", full ? "true" : "false", attrs.width, attrs.height);
    return 0;
  }
  if (verb == "restore") {
    send_client_message(d, w, "_NET_WM_STATE", 0 /* remove */,
                        static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                        static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
    return 0;
  }
  if (verb == "resize" && argc >= 5) {
    // A window manager may intercept this request and grant another size; state reads back the
    // outcome.
    XResizeWindow(d, w, std::atoi(argv[3]), std::atoi(argv[4]));
    XFlush(d);
    return 0;
  }
  if (verb == "close") {
    send_client_message(d, w, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
    return 0;
  }
  std::fprintf(stderr, "x11-window: unknown request %s\n", verb.c_str());
  return 2;
}
