#pragma once
// Building a command line that the C runtime's parser (and CommandLineToArgvW)
// splits back into exactly the arguments it was made from.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::windows_os {

// One argument, quoted when it needs it: backslashes are doubled only where
// they precede a quote, and quotes are escaped.
std::wstring quote_argument(std::wstring_view argument);

// The program and its arguments, each quoted, separated by single spaces.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace corvane::windows_os
