#pragma once
// SIGINT, SIGTERM and SIGHUP close the window instead of killing the shell,
// so the browser ends as it does when the user closes the window. A signal
// handler may do next to nothing: it writes a byte into a pipe, and the run
// loop watches the other end.
#include "core/result.hpp"
#include "platform/linux/unique_fd.hpp"

namespace corvane::linux_os {

class StopSignals {
 public:
  // Installs the handlers; there is one set per process, so one at a time.
  static Result<StopSignals> create();
  StopSignals(StopSignals&&) noexcept = default;
  StopSignals& operator=(StopSignals&&) = delete;
  // Gives the signals back their default actions.
  ~StopSignals();

  // Readable once a stop signal has arrived.
  int fd() const { return read_.get(); }
  // Empties the pipe, so one wake-up is not reported twice.
  void drain() const;

 private:
  explicit StopSignals(PipeEnds pipe) : read_(std::move(pipe.read)), write_(std::move(pipe.write)) {}
  UniqueFd read_;
  UniqueFd write_;  // invalid in a moved-from object, which then restores nothing
};

}  // namespace corvane::linux_os
