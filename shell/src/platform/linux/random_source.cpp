// The OS random source: getrandom(2), which blocks only until the kernel's
// pool is first seeded.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_platform.hpp"

namespace corvane::linux_os {

Result<void> KernelRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Errc::system, std::string("the random source failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace corvane::linux_os
