/*
 * Turns a Win32 error code into one line of UTF-8 text that names the failed action and keeps the
 * number even when the system has no text for it.
 */
#include "platform/windows/system_error.hpp"

#include <windows.h>

#include <memory>

#include "platform/windows/text.hpp"

namespace corvane::windows_os {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* p) const { ::LocalFree(p); }
};

}  // namespace

std::string describe(const std::string& what, unsigned long code) {
  wchar_t* raw = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  // FormatMessageW allocated this buffer itself, so LocalFree must release it; on failure raw
  // stays null and n is 0.
  const std::unique_ptr<wchar_t, LocalFreeDeleter> text(raw);
  std::string message = n > 0 ? narrow_lossy(std::wstring_view(text.get(), n)) : std::string();
  // The system's texts end in a line break (and often a full stop).
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.')) {
    // With code 5, "Access is denied.\r\n" loses its tail and ends up as "<what>: Access is denied
    // (error 5)".
    message.pop_back();
  }
  if (message.empty()) message = "unknown error";
  return what + ": " + message + " (error " + std::to_string(code) + ")";
}

// GetLastError() is read as an argument, before describe() makes system calls that could overwrite
// it.
Error last_error(Errc code, const std::string& what) { return fail(code, describe(what, ::GetLastError())); }

}  // namespace corvane::windows_os
