#pragma once
// The DevTools pipe's bytes on Windows: anonymous pipe handles. They cannot be
// waited on, so a read with a timeout looks with PeekNamedPipe and naps.
#include "platform/devtools/pipe_transport.hpp"
#include "platform/windows/unique_handle.hpp"

namespace corvane::windows_os {

class HandleTransport final : public devtools::PipeTransport {
 public:
  HandleTransport(UniqueHandle to_engine, UniqueHandle from_engine)
      : to_(std::move(to_engine)), from_(std::move(from_engine)) {}

  Result<devtools::Transfer> write(std::string_view bytes) override;
  Result<devtools::Transfer> read(std::span<char> into, int timeout_ms) override;

 private:
  UniqueHandle to_;
  UniqueHandle from_;
};

}  // namespace corvane::windows_os
