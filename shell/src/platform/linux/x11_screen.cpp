#include "platform/linux/x11_screen.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvane::linux_os {

struct X11Display::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

namespace {

struct XFreer {
  void operator()(void* p) const { XFree(p); }
};

// A check window that names a window manager gone since, or a window that
// closes while it is asked about, raises BadWindow, which Xlib's default
// handler answers by ending the process. Here errors are only noted.
bool g_x_error = false;
int note_error(Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// The single 32-bit item of `property` on `window`, if it has exactly one of `type`.
std::optional<unsigned long> single_item(Display* d, Window window, Atom property, Atom type) {
  Atom got = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* raw = nullptr;
  const int status =
      XGetWindowProperty(d, window, property, 0, 1, False, type, &got, &format, &count, &rest, &raw);
  std::unique_ptr<unsigned char, XFreer> data(raw);
  if (status != Success || got != type || format != 32 || count != 1 || !data) return std::nullopt;
  // Xlib hands 32-bit items back as longs.
  return *reinterpret_cast<unsigned long*>(data.get());
}

std::optional<Window> find_window(Display* d, pid_t pid) {
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Window root = 0;
  Window parent = 0;
  Window* raw = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &raw, &count) == 0) return std::nullopt;
  std::unique_ptr<Window, XFreer> children(raw);
  // Topmost first: the engine keeps helper windows of its own under the one it shows.
  for (unsigned int i = count; i-- > 0;) {
    const Window w = children.get()[i];
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) continue;
    if (single_item(d, w, pid_atom, XA_CARDINAL) == static_cast<unsigned long>(pid)) return w;
  }
  return std::nullopt;
}

// Runs `ask` with errors noted instead of fatal; false when any arose.
template <typename F>
bool guarded(Display* d, F&& ask) {
  XSync(d, False);
  g_x_error = false;
  auto* previous = XSetErrorHandler(note_error);
  ask();
  XSync(d, False);
  XSetErrorHandler(previous);
  return !g_x_error;
}

}  // namespace

X11Display::X11Display(std::unique_ptr<Connection> c) : c_(std::move(c)) {}
X11Display::~X11Display() = default;

std::unique_ptr<X11Display> X11Display::open() {
  auto c = std::make_unique<Connection>();
  c->display = XOpenDisplay(nullptr);
  if (c->display == nullptr) return nullptr;
  return std::unique_ptr<X11Display>(new X11Display(std::move(c)));
}

WindowRect X11Display::screen() const {
  Display* d = c_->display;
  const int s = DefaultScreen(d);
  return {0, 0, DisplayWidth(d, s), DisplayHeight(d, s)};
}

bool X11Display::window_manager_running() const {
  Display* d = c_->display;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool running = false;
  const bool clean = guarded(d, [&] {
    // The manager's check window points at itself; a stale id left on the
    // root window by a manager that has ended does not.
    const auto child = single_item(d, DefaultRootWindow(d), check, XA_WINDOW);
    if (!child) return;
    const auto self = single_item(d, static_cast<Window>(*child), check, XA_WINDOW);
    running = self && *self == *child;
  });
  return clean && running;
}

std::optional<WindowRect> X11Display::window_rect(pid_t pid) const {
  Display* d = c_->display;
  std::optional<WindowRect> out;
  guarded(d, [&] {
    const auto w = find_window(d, pid);
    XWindowAttributes a{};
    if (w && XGetWindowAttributes(d, *w, &a) != 0) out = WindowRect{a.x, a.y, a.width, a.height};
  });
  return out;
}

bool X11Display::place_window(pid_t pid, const WindowRect& where) const {
  if (where.width <= 0 || where.height <= 0) return false;
  Display* d = c_->display;
  bool found = false;
  const bool clean = guarded(d, [&] {
    const auto w = find_window(d, pid);
    if (!w) return;
    found = true;
    XMoveResizeWindow(d, *w, where.x, where.y, static_cast<unsigned>(where.width),
                      static_cast<unsigned>(where.height));
  });
  return clean && found;
}

}  // namespace corvane::linux_os
