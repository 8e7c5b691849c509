#pragma once
// Keeps the browser's window usable: a normal window never gives the page
// less than its minimum area, full screen returns to the state it came from,
// and on an X display without a window manager the window covers the screen.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/platform.hpp"
#include "core/window_rules.hpp"
#include "platform/linux/fd_transport.hpp"
#include "platform/linux/x11_screen.hpp"

namespace corvane::linux_os {

class WindowGuard final : public WindowControl {
 public:
  // How often check() is due.
  static constexpr std::chrono::milliseconds kCheckEvery{400};

  // Puts the new window (the browser's `window_id`, its page on `session`,
  // shown by process `browser`) into its first state without waiting:
  // maximized, or on a display without a window manager a plain window that
  // check() then keeps over the screen.
  static Result<WindowGuard> create(DevToolsPipe& pipe, int window_id, std::string session, pid_t browser);

  // One round of the size check. It never blocks: both readings are asked for
  // here and judged in take_answer() once both are in, so a busy page never
  // stalls the loop.
  Result<void> check();
  // Takes an answer to one of the readings; other answers are no concern of it.
  Result<void> take_answer(const json& answer);

  Result<void> set_fullscreen(bool on) override;

 private:
  WindowGuard(DevToolsPipe& pipe, int window_id, std::string session, pid_t browser,
              std::unique_ptr<X11Display> x11);
  Result<void> set_state(const std::string& state);

  DevToolsPipe* pipe_;
  int window_id_;
  std::string session_;
  pid_t browser_;
  std::unique_ptr<X11Display> x11_;
  // No window manager: nobody carries out maximize or full screen, so the
  // window is kept over the whole screen, which is what both mean there.
  bool covering_screen_;
  FullscreenStates fullscreen_;
  int bounds_request_ = 0;
  int metrics_request_ = 0;
  std::optional<json> bounds_;
  std::optional<json> metrics_;
  std::chrono::steady_clock::time_point sizes_asked_{};
};

}  // namespace corvane::linux_os
