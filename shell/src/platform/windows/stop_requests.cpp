#include "platform/windows/stop_requests.hpp"

#include <atomic>
#include <future>

#include "platform/windows/system_error.hpp"

namespace corvane::windows_os {
namespace {

// Ends the window's thread; never sent by anybody else.
constexpr UINT kQuit = WM_APP + 1;

// Where the console handler, which runs on a thread the system makes, finds
// the event; set only while the handler is installed.
std::atomic<HANDLE> g_console_stop{nullptr};

// The system ends the process soon after a console close, log-off or
// shut-down handler returns (5 s at most after the event), and a session
// that ends does not wait for a program once its WM_ENDSESSION is answered.
// Answering only once the run has closed the engine is what keeps the
// engine from outliving the program; the bound stays under the system's own.
constexpr DWORD kEndingGraceMs = 4500;

// Signalled when a run's stop requests go, which is after its engine has
// ended. Never closed: a handler that is still waiting on it when the run
// ends must find it valid.
HANDLE run_finished() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

void stop_and_wait_for_the_run(HANDLE stop) {
  ::SetEvent(stop);
  ::WaitForSingleObject(run_finished(), kEndingGraceMs);
}

LRESULT CALLBACK stop_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto stop = reinterpret_cast<HANDLE>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CLOSE:
      // Not closed here: the run loop closes the engine's window, and the
      // program ends when the engine does.
      ::SetEvent(stop);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) stop_and_wait_for_the_run(stop);
      return 0;
    case kQuit:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The window's thread: makes the window, reports it, then serves its
// messages until kQuit.
void serve_window(HANDLE stop, std::promise<Result<HWND>> made) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = stop_window_proc;
  type.hInstance = instance;
  type.lpszClassName = kStopWindowClass;
  if (!::RegisterClassExW(&type) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    made.set_value(last_error(Errc::system, "cannot listen for the end of the session"));
    return;
  }
  // A top-level window, never shown: a message-only window would get neither
  // the end of the session nor a close request from outside.
  const HWND window = ::CreateWindowExW(0, kStopWindowClass, L"", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, stop);
  if (window == nullptr) {
    made.set_value(last_error(Errc::system, "cannot listen for the end of the session"));
    return;
  }
  made.set_value(window);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

BOOL WINAPI on_console_event(DWORD type) {
  const HANDLE stop = g_console_stop.load();
  if (stop == nullptr) return FALSE;
  switch (type) {
    // The process goes on after these: the run loop ends it.
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(stop);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop_and_wait_for_the_run(stop);
      return TRUE;
    default:
      return FALSE;
  }
}

Result<std::unique_ptr<StopRequests>> StopRequests::create() {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return last_error(Errc::system, "cannot create an event");
  if (run_finished() == nullptr || !::ResetEvent(run_finished())) {
    return last_error(Errc::system, "cannot create an event");
  }
  std::unique_ptr<StopRequests> stop(new StopRequests(std::move(event)));
  std::promise<Result<HWND>> made;
  auto window = made.get_future();
  stop->window_thread_ = std::thread(serve_window, stop->event(), std::move(made));
  auto got = window.get();
  if (!got) {
    stop->window_thread_.join();
    ::SetEvent(run_finished());
    return got.error();
  }
  stop->window_ = *got;
  g_console_stop = stop->event();
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  return stop;
}

StopRequests::~StopRequests() {
  // First: a handler waiting for the run's end answers before the window's
  // thread is asked to end, which it could not do while it waits.
  ::SetEvent(run_finished());
  if (window_ != nullptr) {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    g_console_stop = nullptr;
    ::PostMessageW(window_, kQuit, 0, 0);
  }
  if (window_thread_.joinable()) window_thread_.join();
}

bool StopRequests::take() {
  if (::WaitForSingleObject(event_.get(), 0) != WAIT_OBJECT_0) return false;
  ::ResetEvent(event_.get());
  return true;
}

}  // namespace corvane::windows_os
