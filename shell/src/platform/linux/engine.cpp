// The window's web engine on Linux: the system's Chromium, started on a
// private profile in the XDG data folder and driven by the shared DevTools
// host. What is Linux's own here: the checks before any browser, the run
// loop's wait (poll on the pipe and on the stop signals' pipe), and covering
// a bare X display.
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/app.hpp"
#include "platform/devtools/chromium_host.hpp"
#include "platform/devtools/engine_profile.hpp"
#include "platform/linux/browser_process.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/screen_cover.hpp"
#include "platform/linux/stop_signals.hpp"

namespace corvane::linux_os {
namespace {

class LinuxHostSystem final : public devtools::HostSystem {
 public:
  LinuxHostSystem(const BrowserProcess& browser, const StopSignals& signals)
      : browser_(browser), signals_(signals) {}

  Result<bool> wait(std::chrono::milliseconds limit) override {
    pollfd fds[2] = {{browser_.read_fd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(limit.count()));
    if (ready < 0 && errno != EINTR) {
      return fail(Errc::system, std::string("cannot wait for the web engine: ") + std::strerror(errno));
    }
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      signals_.drain();
      return true;
    }
    return false;
  }

  std::unique_ptr<devtools::ScreenCover> screen_cover() override {
    return cover_screen_without_window_manager(browser_.pid());
  }

 private:
  const BrowserProcess& browser_;
  const StopSignals& signals_;
};

// The engine as the core sees it: the checks that come before any browser,
// then one host run.
class ChromiumEngine final : public Engine {
 public:
  explicit ChromiumEngine(const Config& config) : config_(config) {}
  Result<void> run(const AppContext& context, Bridge& bridge) override;

 private:
  const Config& config_;
};

Result<void> ChromiumEngine::run(const AppContext& context, Bridge& bridge) {
  auto program = find_browser();
  if (!program) return program.error();
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return fail(Errc::engine,
                "no display to open the window on (DISPLAY is not set); on a machine without one, "
                "run it under xvfb-run");
  }

  XdgDataFolder data(config_.app_id);
  auto profile = devtools::engine_profile_folder(data);
  if (!profile) return profile.error();

  auto signals = StopSignals::create();
  if (!signals) return signals.error();
  // A broken pipe must come back as EPIPE (and our message), not kill us silently.
  ::signal(SIGPIPE, SIG_IGN);

  auto browser = BrowserProcess::create(*program, *profile);
  if (!browser) return browser.error();
  // The host is done before the browser goes: a browser still running is
  // ended before the failure is reported, and the signals get their default
  // actions back last.
  LinuxHostSystem system(*browser, *signals);
  return devtools::run_host(config_, context, bridge, *browser, system);
}

}  // namespace
}  // namespace corvane::linux_os

namespace corvane {

std::unique_ptr<Engine> make_engine(const Config& config) {
  return std::make_unique<linux_os::ChromiumEngine>(config);
}

}  // namespace corvane
