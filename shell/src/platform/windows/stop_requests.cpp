#include "platform/windows/stop_requests.hpp"

#include <future>

#include "platform/windows/system_error.hpp"

namespace corvane::windows_os {
namespace {

// Ends the window's thread; never sent by anybody else.
constexpr UINT kQuit = WM_APP + 1;

// Where the console handler, which runs on a thread the system makes, finds
// the event. A plain handle value: it is only set while the handler is installed.
HANDLE g_console_stop = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::SetEvent(g_console_stop);
      return TRUE;
    default:
      return FALSE;
  }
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
      if (wparam) ::SetEvent(stop);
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

Result<std::unique_ptr<StopRequests>> StopRequests::create() {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return last_error(Errc::system, "cannot create an event");
  std::unique_ptr<StopRequests> stop(new StopRequests(std::move(event)));
  std::promise<Result<HWND>> made;
  auto window = made.get_future();
  stop->window_thread_ = std::thread(serve_window, stop->event(), std::move(made));
  auto got = window.get();
  if (!got) {
    stop->window_thread_.join();
    return got.error();
  }
  stop->window_ = *got;
  g_console_stop = stop->event();
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  return stop;
}

StopRequests::~StopRequests() {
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
