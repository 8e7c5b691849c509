#pragma once
// The system's Chromium as a child process of the shell, and the DevTools
// pipe to it: the browser reads commands on its descriptor 3 and answers on 4.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/linux/fd_transport.hpp"

namespace corvane::linux_os {

// The browser's path on PATH, or the error that says how to install it.
Result<std::string> find_browser();

class BrowserProcess {
 public:
  // Puts the profile's preferences in place and starts `program` on it with
  // the shell's flags.
  static Result<BrowserProcess> create(const std::string& program, const std::filesystem::path& profile);
  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&&) = delete;
  // A browser still running here is on a failure path: asked, then made, to end.
  ~BrowserProcess();

  pid_t pid() const { return pid_; }
  DevToolsPipe& pipe() { return *pipe_; }
  // The pipe's end the answers arrive on, for the run loop's poll.
  int read_fd() const { return read_fd_; }

  // What a run that failed with `why` amounts to. A broken pipe means the
  // browser ended, and how it ended decides: a clean exit after the window
  // opened is the user closing the window, and no error at all.
  Result<void> ended(const Error& why, bool window_opened);

 private:
  BrowserProcess(pid_t pid, int read_fd, std::unique_ptr<DevToolsPipe> pipe)
      : pid_(pid), read_fd_(read_fd), pipe_(std::move(pipe)) {}
  bool wait_for(std::chrono::milliseconds limit);
  std::string describe_end() const;
  bool ended_cleanly() const;

  pid_t pid_;
  int status_ = 0;
  int read_fd_;  // owned by the pipe
  // Behind a pointer, so the pipe stays where it is when the process moves.
  std::unique_ptr<DevToolsPipe> pipe_;
};

}  // namespace corvane::linux_os
