#pragma once
// The system's own description of a Win32 error code.
#include <string>

#include "core/result.hpp"

namespace corvane::windows_os {

// "<what>: <the system's text> (error <code>)"
std::string describe(const std::string& what, unsigned long code);

// The same, as an error value, for GetLastError() right after a failed call.
Error last_error(Errc code, const std::string& what);

}  // namespace corvane::windows_os
