/*
 * Turns a failed run into its result: an error with the pipe still open passes through unchanged,
 * otherwise the engine's exit decides.
 */
#include "platform/devtools/engine_process.hpp"

namespace corvane::devtools {

Result<void> judge_end(EngineProcess& engine, const Error& why, bool window_opened) {
  if (!engine.pipe().closed()) return why;
  // The pipe can close before the process has ended, so end() must wait for this.
  if (!engine.wait_for_end(std::chrono::seconds(10))) {
    return fail(Errc::engine, "the web engine stopped answering");
  }
  const EngineEnd end = engine.end();
  if (end.clean && window_opened) return {};
  if (!window_opened) {
    return fail(Errc::engine, "the web engine stopped before opening its window (" + end.description + ")");
  }
  return fail(Errc::engine, "the web engine stopped unexpectedly (" + end.description + ")");
}

}  // namespace corvane::devtools
