// Conversions through the system's own converters, with MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS so that broken text fails instead of being patched up.
#include "platform/windows/text.hpp"

#include <windows.h>

#include <climits>

namespace corvane::windows_os {

std::optional<std::wstring> widen(std::string_view utf8) {
  // The converter fails on a length of 0, which would pass for invalid text below, so empty input
  // is answered here.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int in = static_cast<int>(utf8.size());
  // This call only measures. The length is passed explicitly, so no terminating zero is counted:
  // the two bytes of "é" give n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, out.data(), n) != n) {
    return std::nullopt;
  }
  return out;
}

namespace {

// The flags decide what a lone surrogate does: WC_ERR_INVALID_CHARS makes the measuring call
// return 0, hence nullopt, while 0 has it replaced.
std::optional<std::string> convert(std::wstring_view utf16, DWORD flags) {
  if (utf16.empty()) return std::string();
  if (utf16.size() > INT_MAX) return std::nullopt;
  const int in = static_cast<int>(utf16.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), in, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  if (::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), in, out.data(), n, nullptr, nullptr) != n) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> narrow(std::wstring_view utf16) { return convert(utf16, WC_ERR_INVALID_CHARS); }

// A failure that remains, such as input longer than INT_MAX, becomes an empty string, which
// describe() reports as "unknown error".
std::string narrow_lossy(std::wstring_view utf16) { return convert(utf16, 0).value_or(std::string()); }

}  // namespace corvane::windows_os
