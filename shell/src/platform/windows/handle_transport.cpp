#include "platform/windows/handle_transport.hpp"

#include <algorithm>
#include <chrono>

#include "platform/windows/system_error.hpp"

namespace corvane::windows_os {
namespace {

bool gone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace

Result<devtools::Transfer> HandleTransport::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(to_.get(), bytes.data() + done, part, &written, nullptr)) {
      const DWORD error = ::GetLastError();
      if (gone(error)) return devtools::Transfer{done, true};
      return fail(Errc::engine, describe("cannot write to the web engine", error));
    }
    done += written;
  }
  return devtools::Transfer{done, false};
}

Result<devtools::Transfer> HandleTransport::read(std::span<char> into, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  DWORD nap = 0;
  while (true) {
    DWORD available = 0;
    if (!::PeekNamedPipe(from_.get(), nullptr, 0, nullptr, &available, nullptr)) {
      const DWORD error = ::GetLastError();
      if (gone(error)) return devtools::Transfer{0, true};
      return fail(Errc::engine, describe("cannot read from the web engine", error));
    }
    if (available > 0) break;
    if (std::chrono::steady_clock::now() >= deadline) return devtools::Transfer{};
    // Short naps while a conversation is lively, longer ones while it is quiet.
    nap = std::min<DWORD>(nap + 1, 10);
    ::Sleep(nap);
  }
  DWORD got = 0;
  const auto size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  if (!::ReadFile(from_.get(), into.data(), size, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    if (gone(error)) return devtools::Transfer{0, true};
    return fail(Errc::engine, describe("cannot read from the web engine", error));
  }
  if (got == 0) return devtools::Transfer{0, true};
  return devtools::Transfer{got, false};
}

}  // namespace corvane::windows_os
