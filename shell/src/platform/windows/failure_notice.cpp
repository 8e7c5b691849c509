// Start-up and run failures in a message box: the program has no console, so
// the line on standard error is seen only when somebody redirected it.
#include <windows.h>

#include "platform/windows/text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {

void MessageBoxNotice::show(const std::string& line) {
  const std::wstring text = widen(line).value_or(L"The program stopped on a failure.");
  const std::wstring title = widen(title_).value_or(L"");
  ::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace corvane::windows_os
