/*
 * Finds Chromium on PATH, starts it as a child with one pipe in each direction, and follows it
 * until it is reaped. create() leaves the shell's two pipe ends with the DevToolsPipe. The methods
 * share pid_: positive while the child is still to be reaped, -1 once wait_for_end() has collected
 * it or a move has handed it on. wait_for_end() also stores the status that end() decodes.
 */
#include "platform/linux/browser_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "platform/devtools/engine_profile.hpp"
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
    // The last entry has no colon after it, so npos is cut to the string's length. With "/a:/b",
    // start goes 0, 3, 6 and the loop ends past length 5; with "/a:" the empty last entry is still
    // visited, as ".".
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
  std::vector<std::string> args = devtools::engine_flags({});
  args.push_back("--user-data-dir=" + profile.string());
  // Chromium's own password store, never the desktop's keyring (the engine
  // keeps no passwords anyway, see prepare_profile).
  args.emplace_back("--password-store=basic");
  args.emplace_back("--class=corvane-board");
  // Chromium refuses to start its sandbox as root; running as root is a
  // development or CI set-up, never a normal desktop session.
  if (::geteuid() == 0) {
    args.emplace_back("--no-sandbox");
    args.emplace_back("--test-type");  // drops the unsupported-flag info bar
  }
  return args;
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
  devtools::prepare_profile(profile);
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
  // read_fd was copied beforehand because this statement moves the descriptor's owner into the
  // transport.
  return BrowserProcess(*pid, read_fd,
                        std::make_unique<DevToolsPipe>(std::make_unique<FdTransport>(
                            std::move(to_browser->write), std::move(from_browser->read))));
}

// The source's pid becomes -1 so that its destructor does not end the browser this object now
// owns.
BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      read_fd_(other.read_fd_),
      pipe_(std::move(other.pipe_)) {}

BrowserProcess::~BrowserProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!wait_for_end(std::chrono::seconds(3))) {
    ::kill(pid_, SIGKILL);
    // SIGKILL only ends the process; this second wait reaps it, so no zombie stays behind.
    wait_for_end(std::chrono::seconds(3));
  }
}

bool BrowserProcess::wait_for_end(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      // Once reaped, the pid may be reused by another process, so it is forgotten here and the
      // destructor cannot signal it.
      pid_ = -1;
      status_ = status;
      return true;
    }
    // Tested after waitpid, so even a zero limit looks once.
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// status_ starts at 0, which decodes as a clean exit, so the answer means something only after
// wait_for_end() has returned true.
devtools::EngineEnd BrowserProcess::end() const {
  if (WIFEXITED(status_)) {
    return {WEXITSTATUS(status_) == 0, "exit status " + std::to_string(WEXITSTATUS(status_))};
  }
  if (WIFSIGNALED(status_)) return {false, "signal " + std::to_string(WTERMSIG(status_))};
  return {false, "unknown status"};
}

}  // namespace corvane::linux_os
