#pragma once
// The DevTools pipe's bytes on Windows. Commands go out through an anonymous
// pipe; answers come back through a named pipe whose end here was opened for
// overlapped reads, so a read can time out and the run loop can wait on the
// engine's answers and other events at once.
#include <memory>
#include <vector>

#include "platform/devtools/pipe_transport.hpp"
#include "platform/windows/unique_handle.hpp"

namespace corvane::windows_os {

class HandleTransport final : public devtools::PipeTransport {
 public:
  // `from_engine` must have been opened with FILE_FLAG_OVERLAPPED.
  static Result<std::unique_ptr<HandleTransport>> create(UniqueHandle to_engine, UniqueHandle from_engine);
  // A read still under way is cancelled and waited for: it writes into this object.
  ~HandleTransport() override;
  HandleTransport(const HandleTransport&) = delete;
  HandleTransport& operator=(const HandleTransport&) = delete;

  Result<devtools::Transfer> write(std::string_view bytes) override;
  Result<devtools::Transfer> read(std::span<char> into, int timeout_ms) override;

  // An event that is signalled once read() has something to give without
  // waiting (bytes, or the engine's end). Starts a read if none is under way.
  Result<HANDLE> readable();

 private:
  HandleTransport(UniqueHandle to_engine, UniqueHandle from_engine, UniqueHandle event);
  Result<void> start_read();
  // Takes the result of the read under way once it is done; false while it is not.
  Result<bool> finish_read(DWORD timeout_ms);

  UniqueHandle to_;
  UniqueHandle from_;
  UniqueHandle event_;  // manual reset, the read's completion
  OVERLAPPED overlapped_{};
  bool reading_ = false;
  bool closed_ = false;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // bytes of buffer_ not yet handed out: [begin_, end_)
  std::size_t end_ = 0;
};

}  // namespace corvane::windows_os
