#include "platform/linux/browser_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "core/window_rules.hpp"
#include "platform/linux/spawn.hpp"
#include "platform/linux/unique_fd.hpp"

namespace corvane::linux_os {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> browser_args(const std::filesystem::path& profile) {
  std::vector<std::string> args{
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      // The browser makes no connections of its own.
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--no-pings",
      "--metrics-recording-only",
      "--password-store=basic",
      "--disable-features=Translate,MediaRouter,OptimizationHints,DialMediaRouteProvider,"
      "AutofillServerCommunication,InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater",
      "--autoplay-policy=no-user-gesture-required",
      // Kiosk mode is what keeps the engine's "press and hold Esc to exit"
      // bubble off a wall screen each time it goes full screen; the window is
      // still put to maximized, normal or full screen as the app asks.
      "--kiosk",
      // Wall screens are touch screens: a two-finger pinch must not zoom the
      // wall (Ctrl + wheel is refused by the page script for the same reason).
      "--disable-pinch",
      "--class=corvane-board",
      // An empty document: about:blank would open a tabbed window rather than an app window.
      "--app=data:text/html,",
      // The restored size is the minimum; the window is maximized once it exists.
      "--window-size=" + std::to_string(kMinPageWidth) + "," + std::to_string(kMinPageHeight),
  };
  // Chromium refuses to start its sandbox as root; running as root is a
  // development or CI set-up, never a normal desktop session.
  if (::geteuid() == 0) {
    args.emplace_back("--no-sandbox");
    args.emplace_back("--test-type");  // drops the unsupported-flag info bar
  }
  return args;
}

// The window wears the system's frame and title bar rather than the browser's
// own. That is a profile preference, so it is put in place before the start.
void prepare_profile(const std::filesystem::path& profile) {
  // The system's frame, and no password or form store of the engine's own:
  // the sign-in form must never leave an account password in a profile file,
  // and a "save password?" bubble has no place on a wall screen.
  const std::pair<json::json_pointer, bool> wanted[] = {
      {json::json_pointer("/browser/custom_chrome_frame"), false},
      {json::json_pointer("/credentials_enable_service"), false},
      {json::json_pointer("/profile/password_manager_enabled"), false},
      {json::json_pointer("/autofill/profile_enabled"), false},
      {json::json_pointer("/autofill/credit_card_enabled"), false},
  };
  const auto file = profile / "Default" / "Preferences";
  json prefs = json::object();
  if (std::ifstream in(file); in) {
    prefs = json::parse(in, nullptr, false);
    if (prefs.is_discarded() || !prefs.is_object()) return;  // not ours to repair
  }
  bool changed = false;
  for (const auto& [where, value] : wanted) {
    if (prefs.contains(where) && prefs[where] == value) continue;
    prefs[where] = value;
    changed = true;
  }
  if (!changed) return;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  out << prefs.dump();
}

}  // namespace

Result<std::string> find_browser() {
  if (auto found = find_on_path("chromium")) return *found;
  return fail(Errc::engine,
              "the web engine Chromium was not found (no \"chromium\" on PATH); install the "
              "\"chromium\" package, e.g. sudo apt install chromium");
}

Result<BrowserProcess> BrowserProcess::create(const std::string& program,
                                              const std::filesystem::path& profile) {
  prepare_profile(profile);
  auto to_browser = open_pipe(O_CLOEXEC);
  if (!to_browser) return to_browser.error();
  auto from_browser = open_pipe(O_CLOEXEC);
  if (!from_browser) return from_browser.error();

  const SpawnPlan plan{program,
                       browser_args(profile),
                       {{to_browser->read.get(), 3}, {from_browser->write.get(), 4}},
                       std::getenv("CORVANE_ENGINE_LOG") == nullptr};
  auto pid = spawn(plan);
  if (!pid) return pid.error();
  // The browser's ends close here, in the shell: once the browser is gone,
  // reading then sees the end of the pipe instead of waiting forever.
  const int read_fd = from_browser->read.get();
  return BrowserProcess(*pid, read_fd,
                        std::make_unique<DevToolsPipe>(std::make_unique<FdTransport>(
                            std::move(to_browser->write), std::move(from_browser->read))));
}

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      read_fd_(other.read_fd_),
      pipe_(std::move(other.pipe_)) {}

BrowserProcess::~BrowserProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!wait_for(std::chrono::seconds(3))) {
    ::kill(pid_, SIGKILL);
    wait_for(std::chrono::seconds(3));
  }
}

Result<void> BrowserProcess::ended(const Error& why, bool window_opened) {
  if (!pipe_->closed()) return why;
  if (!wait_for(std::chrono::seconds(10))) return fail(Errc::engine, "the web engine stopped answering");
  if (ended_cleanly() && window_opened) return {};
  if (!window_opened) {
    return fail(Errc::engine, "the web engine stopped before opening its window (" + describe_end() + ")");
  }
  return fail(Errc::engine, "the web engine stopped unexpectedly (" + describe_end() + ")");
}

// Waits up to the limit for the process to end; true once it has.
bool BrowserProcess::wait_for(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      pid_ = -1;
      status_ = status;
      return true;
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string BrowserProcess::describe_end() const {
  if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
  return "unknown status";
}

bool BrowserProcess::ended_cleanly() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

}  // namespace corvane::linux_os
