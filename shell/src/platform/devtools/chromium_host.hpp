#pragma once
// The window and its web view: a Chromium engine driven over its DevTools
// pipe. The host opens the window's page with the bridge in place (a binding
// and a document-start script), answers the bridge's messages, keeps other
// windows from opening, denies downloads, and runs the one loop that takes
// the engine's messages, the size checks and the requests to stop until the
// engine ends. What each system supplies is below: the engine's process, how
// the loop waits, and (X11 only) covering a screen that has no window manager.
#include <chrono>
#include <memory>

#include "core/app.hpp"
#include "platform/devtools/engine_process.hpp"
#include "platform/devtools/window_guard.hpp"

namespace corvane::devtools {

class HostSystem {
 public:
  virtual ~HostSystem() = default;
  // Waits up to `limit` (at least 1 ms) for bytes from the engine or a
  // request to stop the program (a signal, a console event, a close
  // message). Answers whether a stop was asked for; each request once.
  virtual Result<bool> wait(std::chrono::milliseconds limit) = 0;
  // Asked once the window exists: what keeps it over the screen where
  // nobody else places it, or nothing.
  virtual std::unique_ptr<ScreenCover> screen_cover() { return nullptr; }
};

// The name of the page's binding (Runtime.addBinding) that the bridge script calls.
inline constexpr const char* kBridgeBinding = "__corvaneIpc";

// One run of the window on a started engine, from opening its page until the
// engine ends. A clean end of the engine after the window opened (the user
// closed it), or after a stop request, is success.
Result<void> run_host(const Config& config, const AppContext& context, Bridge& bridge, EngineProcess& engine,
                      HostSystem& system);

}  // namespace corvane::devtools
