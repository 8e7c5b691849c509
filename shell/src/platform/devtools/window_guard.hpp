#pragma once
// Keeps the engine's window usable through the DevTools window commands
// (Browser.getWindowBounds / setWindowBounds): a normal window never gives the
// page less than its minimum area, and full screen returns to the state it
// came from. The rules themselves are core/window_rules.hpp.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/platform.hpp"
#include "core/window_rules.hpp"
#include "platform/devtools/devtools_pipe.hpp"

namespace corvane::devtools {

// A display where nobody carries out maximize and full screen (an X display
// without a window manager): the window is kept over the whole screen
// instead, which is what both mean there. Only a system that can have such a
// display supplies one.
class ScreenCover {
 public:
  virtual ~ScreenCover() = default;
  // Puts the window back over the whole screen when it is not.
  virtual void keep() = 0;
};

class WindowGuard final : public WindowControl {
 public:
  // How often check() is due.
  static constexpr std::chrono::milliseconds kCheckEvery{400};

  // Puts the new window (the engine's `window_id`, its page on `session`)
  // into its first state without waiting: maximized, or with a `cover` a
  // plain window that check() then keeps over the screen.
  static Result<WindowGuard> create(DevToolsPipe& pipe, int window_id, std::string session,
                                    std::unique_ptr<ScreenCover> cover);

  // One round of the size check. It never blocks: both readings are asked for
  // here and judged in take_answer() once both are in, so a busy page never
  // stalls the loop.
  Result<void> check();
  // Takes an answer to one of the readings; other answers are no concern of it.
  Result<void> take_answer(const json& answer);

  Result<void> set_fullscreen(bool on) override;

 private:
  WindowGuard(DevToolsPipe& pipe, int window_id, std::string session, std::unique_ptr<ScreenCover> cover);
  Result<void> set_state(const std::string& state);

  DevToolsPipe* pipe_;
  int window_id_;
  std::string session_;
  std::unique_ptr<ScreenCover> cover_;  // none where a window manager places the window
  FullscreenStates fullscreen_;
  int bounds_request_ = 0;
  int metrics_request_ = 0;
  std::optional<json> bounds_;
  std::optional<json> metrics_;
  std::chrono::steady_clock::time_point sizes_asked_{};
};

}  // namespace corvane::devtools
