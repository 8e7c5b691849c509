#pragma once
// The X server the window opens on, asked directly for what the engine cannot
// tell: whether a window manager runs, and where the engine's window is.
#include <sys/types.h>

#include <memory>
#include <optional>

namespace corvane::linux_os {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowRect&) const = default;
};

class X11Display {
 public:
  // A connection to $DISPLAY; nothing when there is no X display to ask
  // (Wayland, or no server), in which case the compositor is trusted.
  static std::unique_ptr<X11Display> open();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // The whole default screen.
  WindowRect screen() const;
  // A window manager announces itself on the root window (EWMH). Without one,
  // nobody acts on the engine's maximize and full-screen requests.
  bool window_manager_running() const;
  // The top-level window of process `pid` (by its _NET_WM_PID).
  std::optional<WindowRect> window_rect(pid_t pid) const;
  // Moves and sizes that window; false when it has none. Only for a display
  // without a window manager: with one, placing windows is its job.
  bool place_window(pid_t pid, const WindowRect& where) const;

 private:
  struct Connection;
  explicit X11Display(std::unique_ptr<Connection> c);
  std::unique_ptr<Connection> c_;
};

}  // namespace corvane::linux_os
