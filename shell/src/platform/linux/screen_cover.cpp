/*
 * Keeps the browser's window over the whole X screen where no window manager runs. Whether a cover
 * is needed is decided once, on creation; keep() then compares and corrects on each call.
 */
#include "platform/linux/screen_cover.hpp"

#include "platform/linux/x11_screen.hpp"

namespace corvane::linux_os {
namespace {

class X11ScreenCover final : public devtools::ScreenCover {
 public:
  X11ScreenCover(std::unique_ptr<X11Display> x11, pid_t browser) : x11_(std::move(x11)), browser_(browser) {}

  void keep() override {
    const WindowRect screen = x11_->screen();
    // A failed placement is dropped, since the next keep() compares afresh.
    if (x11_->window_rect(browser_) != screen) (void)x11_->place_window(browser_, screen);
  }

 private:
  std::unique_ptr<X11Display> x11_;
  pid_t browser_;
};

}  // namespace

std::unique_ptr<devtools::ScreenCover> cover_screen_without_window_manager(pid_t browser) {
  auto x11 = X11Display::open();
  if (!x11 || x11->window_manager_running()) return nullptr;
  return std::make_unique<X11ScreenCover>(std::move(x11), browser);
}

}  // namespace corvane::linux_os
