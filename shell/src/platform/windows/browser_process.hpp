#pragma once
// Edge or Chrome as a child process of the shell, started on the shell's own
// profile with the DevTools pipe.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/devtools/engine_process.hpp"
#include "platform/windows/pipe_process.hpp"

namespace corvane::windows_os {

// The engine's arguments: the shared flags, Edge's own features off, and the
// profile. Edge goes without kiosk mode (see engine_flags()).
std::vector<std::wstring> browser_arguments(const std::filesystem::path& program,
                                            const std::filesystem::path& profile);

// "exit status 3"; the system's failure codes (0xC0000005 and the like) in hex.
std::string describe_exit(DWORD code);

class BrowserProcess final : public devtools::EngineProcess {
 public:
  // Puts the profile's preferences in place and starts `program` on it.
  static Result<std::unique_ptr<BrowserProcess>> start(const std::filesystem::path& program,
                                                       const std::filesystem::path& profile);
  // A browser still running here is on a failure path: asked, then made, to end.
  ~BrowserProcess() override;
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  devtools::DevToolsPipe& pipe() override { return *engine_.pipe; }
  // The bytes under the pipe, for the run loop's wait.
  HandleTransport& transport() { return *engine_.transport; }
  bool wait_for_end(std::chrono::milliseconds limit) override;
  devtools::EngineEnd end() const override;

 private:
  explicit BrowserProcess(PipeProcess engine) : engine_(std::move(engine)) {}
  PipeProcess engine_;
};

}  // namespace corvane::windows_os
