#pragma once
// What asks the program to stop on Windows, so that it closes the engine's
// window as the user would rather than leave it behind: a close message to
// the program (taskkill without /F, the Task Manager's "End task"), the end
// of the session (log-off, shut-down), and Ctrl+C, Ctrl+Break or closing the
// console it was started from. Each sets one event that the run loop waits on.
// A request after which the system ends the process (closing the console,
// log-off, shut-down) is answered only once the run has ended, which is when
// its StopRequests go: after the engine.
#include <memory>
#include <thread>

#include "core/result.hpp"
#include "platform/windows/unique_handle.hpp"

namespace corvane::windows_os {

// The class of the hidden top-level window that takes the close and
// end-of-session messages (its title is empty; it is never shown).
inline constexpr const wchar_t* kStopWindowClass = L"CorvaneBoardStop";

// The console's control handler while a StopRequests is there; its own
// declaration so that the tests can give it the events the system would.
BOOL WINAPI on_console_event(DWORD type);

class StopRequests {
 public:
  // Opens the hidden window on a thread of its own and installs the console
  // handler; there is one set per process, so one at a time.
  static Result<std::unique_ptr<StopRequests>> create();
  // Says the run has ended, then closes the window, ends its thread and
  // removes the console handler.
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // Signalled once a stop was asked for, until take() is called.
  HANDLE event() const { return event_.get(); }
  // Whether a stop was asked for since the last call; each request once.
  bool take();

 private:
  explicit StopRequests(UniqueHandle event) : event_(std::move(event)) {}

  UniqueHandle event_;  // manual reset
  std::thread window_thread_;
  HWND window_ = nullptr;
};

}  // namespace corvane::windows_os
