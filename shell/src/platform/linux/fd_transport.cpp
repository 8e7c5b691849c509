/*
 * Carries bytes between the shell and the browser over two descriptors. write() loops until the
 * whole buffer is out, while read() waits up to its timeout and then makes a single read. Both
 * report a closed pipe in the second value of Transfer, not as an error.
 */
#include "platform/linux/fd_transport.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::linux_os {

Result<devtools::Transfer> FdTransport::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(to_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EPIPE arrives here only while SIGPIPE is ignored, which the engine's run() sets up
      // beforehand; done still counts what went out before the break.
      if (errno == EPIPE) return devtools::Transfer{done, true};
      return fail(Errc::engine, std::string("cannot write to the web engine: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return devtools::Transfer{done, false};
}

Result<devtools::Transfer> FdTransport::read(std::span<char> into, int timeout_ms) {
  pollfd p{from_.get(), POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) {
    if (errno == EINTR) return devtools::Transfer{};
    return fail(Errc::engine, std::string("cannot read from the web engine: ") + std::strerror(errno));
  }
  if (ready == 0) return devtools::Transfer{};
  const ssize_t n = ::read(from_.get(), into.data(), into.size());
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return devtools::Transfer{};
    return fail(Errc::engine, std::string("cannot read from the web engine: ") + std::strerror(errno));
  }
  // End of file: the other side has closed. An empty `into` would also read 0 bytes and look the
  // same.
  if (n == 0) return devtools::Transfer{0, true};
  return devtools::Transfer{static_cast<std::size_t>(n), false};
}

}  // namespace corvane::linux_os
