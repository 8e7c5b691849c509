#pragma once
// How the window stays usable whatever the user or a window manager does to
// it: never less page area than the interface is laid out for, and a full
// screen that gives back the state it was entered from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The smallest page area the interface is laid out for. The browser starts
// with a window of this size, so a restored window starts at the minimum.
inline constexpr int kMinPageWidth = 1024;
inline constexpr int kMinPageHeight = 640;

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// One reading of a normal window (neither maximized nor full screen): its
// outer size and the page area inside it.
struct SizeReading {
  WindowSize window;
  WindowSize page;
};

// The window size that gives the page its minimum area back, or nothing when
// the page has it already or the reading cannot be trusted.
std::optional<WindowSize> size_for_minimum_page(const SizeReading& reading);

// Full screen returns to the state it was entered from: maximized, or else
// normal. The window starts maximized, so that is the state to return to
// until full screen has been entered once.
class FullscreenStates {
 public:
  // The window states ("normal", "maximized", "fullscreen") to set, in
  // order, to turn full screen on or off from `current`; none when the
  // window is there already.
  std::vector<std::string> steps(std::string_view current, bool on);

 private:
  std::string before_ = "maximized";
};

}  // namespace corvane
