// The requests that ask the program to stop, given as the system gives them:
// each sets the stop event, and those after which the system ends the
// process are answered only once the run has ended (its StopRequests gone).
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/windows/stop_requests.hpp"

namespace corvane::windows_os {
namespace {

struct Request {
  const char* name;
  std::function<void(HWND)> give;  // returns when the program has answered
  bool ends_the_process;           // answered only after the run
};

void console(DWORD type) { on_console_event(type); }

void message(HWND window, UINT type, WPARAM wparam) {
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, type, wparam, 0, SMTO_BLOCK, 60000, &ignored);
}

TEST(StopRequests, EachRequestStopsTheRunAndTheEndingOnesWaitForIt) {
  const Request requests[] = {
      {"Ctrl+C", [](HWND) { console(CTRL_C_EVENT); }, false},
      {"Ctrl+Break", [](HWND) { console(CTRL_BREAK_EVENT); }, false},
      {"a close message", [](HWND w) { message(w, WM_CLOSE, 0); }, false},
      {"closing the console", [](HWND) { console(CTRL_CLOSE_EVENT); }, true},
      {"log-off", [](HWND) { console(CTRL_LOGOFF_EVENT); }, true},
      {"shut-down", [](HWND) { console(CTRL_SHUTDOWN_EVENT); }, true},
      {"the end of the session", [](HWND w) { message(w, WM_ENDSESSION, TRUE); }, true},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(request.name);
    auto stop = StopRequests::create();
    ASSERT_TRUE(stop) << stop.error().message;
    const HWND window = ::FindWindowW(kStopWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<bool> answered{false};
    std::thread os([&] {
      request.give(window);
      answered = true;
    });
    EXPECT_EQ(::WaitForSingleObject((*stop)->event(), 10000), WAIT_OBJECT_0) << "no stop asked for";
    if (request.ends_the_process) {
      // The run loop would now close the engine; the answer waits for it.
      ::Sleep(300);
      EXPECT_FALSE(answered) << "answered while the run was still going";
    }
    EXPECT_TRUE((*stop)->take());
    stop->reset();  // the run has ended
    // Well inside the 4.5 s after which an answer goes without the run's end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!answered && std::chrono::steady_clock::now() < deadline) ::Sleep(10);
    EXPECT_TRUE(answered) << "not answered after the run ended";
    os.join();
  }
}

// Outside a run there is nothing to stop: the system's own handling goes on.
TEST(StopRequests, TheConsoleHandlerLeavesEventsOutsideARunToTheSystem) {
  for (const DWORD type : {CTRL_C_EVENT, CTRL_CLOSE_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_FALSE(on_console_event(type)) << type;
  }
}

}  // namespace
}  // namespace corvane::windows_os
