// The OS random source: BCryptGenRandom with the system-preferred generator
// (no algorithm handle to open or keep).
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {

Result<void> SystemRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const auto part = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 20));
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, out.data() + done, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      return fail(Errc::system, std::string("the random source failed: status ") + code);
    }
    done += part;
  }
  return {};
}

}  // namespace corvane::windows_os
