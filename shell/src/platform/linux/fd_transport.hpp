#pragma once
// The DevTools pipe's bytes on Linux: the two descriptors the browser got as
// its 3 and 4, seen from the shell's side.
#include "platform/devtools/devtools_pipe.hpp"
#include "platform/devtools/pipe_transport.hpp"
#include "platform/linux/unique_fd.hpp"

namespace corvane::linux_os {

using devtools::DevToolsPipe;
using devtools::json;

class FdTransport final : public devtools::PipeTransport {
 public:
  FdTransport(UniqueFd to_engine, UniqueFd from_engine)
      : to_(std::move(to_engine)), from_(std::move(from_engine)) {}

  Result<devtools::Transfer> write(std::string_view bytes) override;
  Result<devtools::Transfer> read(std::span<char> into, int timeout_ms) override;

 private:
  UniqueFd to_;
  UniqueFd from_;
};

}  // namespace corvane::linux_os
