#pragma once
// UTF-8 (the core's text) and UTF-16 (the Windows API's) into one another.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::windows_os {

// Strict: nullopt for text that is not valid UTF-8 / UTF-16 (a lone surrogate).
std::optional<std::wstring> widen(std::string_view utf8);
std::optional<std::string> narrow(std::wstring_view utf16);

// For messages only: invalid sequences become U+FFFD instead of failing.
std::string narrow_lossy(std::wstring_view utf16);

}  // namespace corvane::windows_os
