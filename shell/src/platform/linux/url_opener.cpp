// Opening pages in the user's browser with xdg-open, and starting helper
// programs without waiting for them.
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/linux/linux_platform.hpp"
#include "platform/linux/spawn.hpp"

namespace corvane::linux_os {

Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawn(SpawnPlan{program, args, {}, false});
  if (!pid) return pid.error();
  const pid_t child = *pid;
  // The watcher owns the child from here on and reaps it the moment it ends.
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return child;
}

Result<void> XdgOpener::open(const std::string& url) {
  auto pid = spawn_detached("xdg-open", {url});
  if (!pid) return pid.error();
  return {};
}

}  // namespace corvane::linux_os
