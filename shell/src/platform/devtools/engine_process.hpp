#pragma once
// The web engine's process as the host sees it: the DevTools pipe to it, and
// how it ended. Each system supplies its own (a child pid on Linux, a process
// handle on Windows); what an end means for the program is the same on all.
#include <chrono>
#include <string>

#include "core/result.hpp"
#include "platform/devtools/devtools_pipe.hpp"

namespace corvane::devtools {

// How the engine's process ended.
struct EngineEnd {
  bool clean = false;       // exit status 0
  std::string description;  // "exit status 3", "signal 9"
};

class EngineProcess {
 public:
  virtual ~EngineProcess() = default;
  virtual DevToolsPipe& pipe() = 0;
  // Waits up to `limit` for the process to end; true once it has.
  virtual bool wait_for_end(std::chrono::milliseconds limit) = 0;
  // How it ended; only asked once wait_for_end() said it had.
  virtual EngineEnd end() const = 0;
};

// What a run that failed with `why` amounts to. A broken pipe means the
// engine ended, and how it ended decides: a clean exit after the window
// opened is the user closing the window, and no error at all.
//   the web engine stopped answering
//   the web engine stopped before opening its window (<end>)
//   the web engine stopped unexpectedly (<end>)
Result<void> judge_end(EngineProcess& engine, const Error& why, bool window_opened);

}  // namespace corvane::devtools
