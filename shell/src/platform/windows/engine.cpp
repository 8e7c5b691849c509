// The window's web engine on Windows: Microsoft Edge, or Google Chrome where
// Edge is absent, started on a private profile in the application's data
// folder and driven by the shared DevTools host. What is Windows' own here:
// finding the engine, and the run loop's wait (the engine's answers and the
// stop requests, as two events).
//
// This is the one place that decides which host the program gets: a build
// with another web view (one whose SDK is present) makes its own Engine here.
#include "core/app.hpp"
#include "platform/devtools/chromium_host.hpp"
#include "platform/devtools/engine_profile.hpp"
#include "platform/windows/browser_process.hpp"
#include "platform/windows/engine_locator.hpp"
#include "platform/windows/stop_requests.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {
namespace {

class WindowsHostSystem final : public devtools::HostSystem {
 public:
  WindowsHostSystem(BrowserProcess& browser, StopRequests& stop) : browser_(browser), stop_(stop) {}

  Result<bool> wait(std::chrono::milliseconds limit) override {
    auto readable = browser_.transport().readable();
    if (!readable) return readable.error();
    // The stop first: an engine that keeps talking must not hide it.
    const HANDLE events[2] = {stop_.event(), *readable};
    const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(limit.count()));
    if (woke == WAIT_FAILED) return last_error(Errc::system, "cannot wait for the web engine");
    return woke == WAIT_OBJECT_0 && stop_.take();
  }

 private:
  BrowserProcess& browser_;
  StopRequests& stop_;
};

class ChromiumEngine final : public Engine {
 public:
  explicit ChromiumEngine(const Config& config) : config_(config) {}
  Result<void> run(const AppContext& context, Bridge& bridge) override;

 private:
  const Config& config_;
};

Result<void> ChromiumEngine::run(const AppContext& context, Bridge& bridge) {
  auto program = find_engine();
  if (!program) return program.error();

  RoamingDataFolder data(config_.app_id);
  auto profile = devtools::engine_profile_folder(data);
  if (!profile) return profile.error();

  auto stop = StopRequests::create();
  if (!stop) return stop.error();
  auto browser = BrowserProcess::start(*program, *profile);
  if (!browser) return browser.error();
  // The host is done before the browser goes, and the browser before the
  // stop requests: a browser still running is ended before the failure is
  // reported.
  WindowsHostSystem system(**browser, **stop);
  return devtools::run_host(config_, context, bridge, **browser, system);
}

}  // namespace
}  // namespace corvane::windows_os

namespace corvane {

std::unique_ptr<Engine> make_engine(const Config& config) {
  return std::make_unique<windows_os::ChromiumEngine>(config);
}

}  // namespace corvane
