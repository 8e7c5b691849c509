#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace corvane::linux_os {

struct SpawnPlan {
  std::string program;                   // a path, or a name searched on PATH
  std::vector<std::string> args;         // without the program itself
  std::vector<std::pair<int, int>> fds;  // parent fd -> child fd (e.g. the engine's 3 and 4)
  bool quiet = false;                    // standard output and error to /dev/null
};

// posix_spawn with standard input from /dev/null, default signal handling and
// an empty signal mask. Only the listed descriptors (and 0-2) reach the child:
// every descriptor of ours is close-on-exec.
Result<pid_t> spawn(const SpawnPlan& plan);

}  // namespace corvane::linux_os
