#pragma once
// The system's Chromium as a child process of the shell, and the DevTools
// pipe to it: the browser reads commands on its descriptor 3 and answers on 4.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/devtools/engine_process.hpp"
#include "platform/linux/fd_transport.hpp"

namespace corvane::linux_os {

// The browser's path on PATH, or the error that says how to install it.
Result<std::string> find_browser();

class BrowserProcess final : public devtools::EngineProcess {
 public:
  // Puts the profile's preferences in place and starts `program` on it with
  // the shell's flags.
  static Result<BrowserProcess> create(const std::string& program, const std::filesystem::path& profile);
  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&&) = delete;
  // A browser still running here is on a failure path: asked, then made, to end.
  ~BrowserProcess();

  pid_t pid() const { return pid_; }
  DevToolsPipe& pipe() override { return *pipe_; }
  // The pipe's end the answers arrive on, for the run loop's poll.
  int read_fd() const { return read_fd_; }

  bool wait_for_end(std::chrono::milliseconds limit) override;
  // "exit status N" or "signal N".
  devtools::EngineEnd end() const override;

 private:
  BrowserProcess(pid_t pid, int read_fd, std::unique_ptr<DevToolsPipe> pipe)
      : pid_(pid), read_fd_(read_fd), pipe_(std::move(pipe)) {}

  pid_t pid_;
  int status_ = 0;
  int read_fd_;  // owned by the pipe
  // Behind a pointer, so the pipe stays where it is when the process moves.
  std::unique_ptr<DevToolsPipe> pipe_;
};

}  // namespace corvane::linux_os
