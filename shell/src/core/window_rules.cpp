#include "core/window_rules.hpp"

#include <algorithm>

namespace corvane {
namespace {

// More than any window frame: a reading beyond it was taken mid-resize.
constexpr int kMaxFrame = 200;

}  // namespace

std::optional<WindowSize> size_for_minimum_page(const SizeReading& reading) {
  const auto& [window, page] = reading;
  if (page.width >= kMinPageWidth && page.height >= kMinPageHeight) return std::nullopt;
  // The page's size lags the window's while a resize is under way; a reading
  // where the two disagree by more than a frame's worth waits for the next round.
  const int frame_w = window.width - page.width;
  const int frame_h = window.height - page.height;
  if (frame_w < 0 || frame_h < 0 || frame_w > kMaxFrame || frame_h > kMaxFrame) return std::nullopt;
  return WindowSize{std::max(window.width, kMinPageWidth + frame_w),
                    std::max(window.height, kMinPageHeight + frame_h)};
}

std::vector<std::string> FullscreenStates::steps(std::string_view current, bool on) {
  if (on) {
    if (current == "fullscreen") return {};
    before_ = current == "maximized" ? "maximized" : "normal";
    return {"fullscreen"};
  }
  if (current != "fullscreen") return {};
  // Out of full screen into a normal window, then maximized again if that is
  // where it came from.
  if (before_ == "maximized") return {"normal", "maximized"};
  return {"normal"};
}

}  // namespace corvane
