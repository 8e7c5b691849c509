/*
 * Starts a child process from a SpawnPlan with posix_spawnp. spawn() first gathers the file
 * actions and signal attributes, then the argument vector, and the two wrapper structs release the
 * posix_spawn objects on every return path.
 */
#include "platform/linux/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "platform/linux/unique_fd.hpp"

extern char** environ;

namespace corvane::linux_os {
namespace {

struct Actions {
  posix_spawn_file_actions_t value;
  Actions() { posix_spawn_file_actions_init(&value); }
  ~Actions() { posix_spawn_file_actions_destroy(&value); }
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;
};

struct Attributes {
  posix_spawnattr_t value;
  Attributes() { posix_spawnattr_init(&value); }
  ~Attributes() { posix_spawnattr_destroy(&value); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

}  // namespace

Result<pid_t> spawn(const SpawnPlan& plan) {
  Actions actions;
  Attributes attributes;

  posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
  if (plan.quiet) {
    posix_spawn_file_actions_addopen(&actions.value, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions.value, 2, "/dev/null", O_WRONLY, 0);
  }
  // The descriptors may sit on the very numbers they go to; move them out of
  // the way first so one dup2 cannot overwrite another's source.
  std::vector<UniqueFd> moved;
  // With {5, 3} and {3, 4}, a direct dup2 of 5 onto 3 would destroy the source of the second pair.
  // Copied to 64 and 65 first, both survive.
  for (const auto& [from, to] : plan.fds) {
    // The high copy is close-on-exec and vanishes in the child at exec; dup2 leaves that flag off
    // the target, which stays open.
    const int high = ::fcntl(from, F_DUPFD_CLOEXEC, 64);
    if (high < 0) return fail(Errc::system, std::string("cannot prepare a pipe: ") + std::strerror(errno));
    // Holds the copy open until posix_spawnp has run, then closes it in the parent on return.
    moved.emplace_back(high);
    posix_spawn_file_actions_adddup2(&actions.value, high, to);
  }

  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // shell's ignored SIGPIPE.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigmask(&attributes.value, &none);
  posix_spawnattr_setsigdefault(&attributes.value, &defaults);
  posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  std::string program = plan.program;
  argv.push_back(program.data());
  // argv needs writable char pointers, so it points into these copies; args must not change once
  // they are taken.
  std::vector<std::string> args = plan.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      ::posix_spawnp(&pid, program.c_str(), &actions.value, &attributes.value, argv.data(), environ);
  // posix_spawnp returns the error number itself, so the message uses rc and not errno.
  if (rc != 0) {
    return fail(Errc::system, "cannot start " + plan.program + ": " + std::strerror(rc));
  }
  return pid;
}

}  // namespace corvane::linux_os
