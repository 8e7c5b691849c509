#pragma once
// The bytes under the DevTools pipe: the two pipe ends the engine was started
// with. Each system supplies its own (descriptors on Linux, handles on Windows).
#include <cstddef>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace corvane::devtools {

struct Transfer {
  std::size_t bytes = 0;
  bool closed = false;  // the engine's end has gone
};

class PipeTransport {
 public:
  virtual ~PipeTransport() = default;
  // Writes all of `bytes`, or reports that the engine's end is closed.
  virtual Result<Transfer> write(std::string_view bytes) = 0;
  // Waits up to timeout_ms (0: not at all) for bytes and reads what there is.
  // No bytes and not closed means the time ran out.
  virtual Result<Transfer> read(std::span<char> into, int timeout_ms) = 0;
};

}  // namespace corvane::devtools
