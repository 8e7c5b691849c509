/*
 * Moves bytes between the shell and the engine: writes block, while reads run in the background
 * into a buffer of the object's own. One read at most is under way, and a new one starts only when
 * the buffer has been handed out in full. read() and readable() share that state, so a read begun
 * by readable() for the run loop's wait is later collected by read(). An engine that closes its
 * end is reported as the end of the stream, not as an error.
 */
#include "platform/windows/handle_transport.hpp"

#include <algorithm>
#include <cstring>

#include "platform/windows/system_error.hpp"

namespace corvane::windows_os {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;

// These codes mean the other end has closed or the data is over; callers turn them into an end and
// report other codes as failures.
bool gone(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED ||
         error == ERROR_HANDLE_EOF;
}

}  // namespace

Result<std::unique_ptr<HandleTransport>> HandleTransport::create(UniqueHandle to_engine,
                                                                 UniqueHandle from_engine) {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return last_error(Errc::system, "cannot create an event");
  return std::unique_ptr<HandleTransport>(
      new HandleTransport(std::move(to_engine), std::move(from_engine), std::move(event)));
}

HandleTransport::HandleTransport(UniqueHandle to_engine, UniqueHandle from_engine, UniqueHandle event)
    : to_(std::move(to_engine)), from_(std::move(from_engine)), event_(std::move(event)), buffer_(kReadSize) {
  overlapped_.hEvent = event_.get();
}

HandleTransport::~HandleTransport() {
  if (!reading_) return;
  // Cancelling is only a request. The final TRUE below blocks until the system has let go of the
  // buffer and the OVERLAPPED.
  DWORD got = 0;
  ::CancelIoEx(from_.get(), &overlapped_);
  ::GetOverlappedResult(from_.get(), &overlapped_, &got, TRUE);
}

Result<devtools::Transfer> HandleTransport::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Parts of at most 1 MiB keep the length within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5.
    const auto part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(to_.get(), bytes.data() + done, part, &written, nullptr)) {
      const DWORD error = ::GetLastError();
      // Carries the count of bytes accepted before the pipe closed.
      if (gone(error)) return devtools::Transfer{done, true};
      return fail(Errc::engine, describe("cannot write to the web engine", error));
    }
    done += written;
  }
  return devtools::Transfer{done, false};
}

Result<void> HandleTransport::start_read() {
  // Both indexes go back to zero, so this may run only when no bytes are waiting and no read is
  // under way.
  begin_ = end_ = 0;
  // The read's end is always taken through GetOverlappedResult, also when it
  // is done at once: the event is set either way.
  if (!::ReadFile(from_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &overlapped_)) {
    const DWORD error = ::GetLastError();
    if (gone(error)) {
      // No read is pending in this case: reading_ stays false, and callers learn of the end from
      // closed_.
      closed_ = true;
      return {};
    }
    if (error != ERROR_IO_PENDING)
      return fail(Errc::engine, describe("cannot read from the web engine", error));
  }
  reading_ = true;
  return {};
}

Result<bool> HandleTransport::finish_read(DWORD timeout_ms) {
  // On a timeout reading_ stays true, so the same read is picked up by a later call and no bytes
  // are lost.
  if (::WaitForSingleObject(event_.get(), timeout_ms) != WAIT_OBJECT_0) return false;
  DWORD got = 0;
  const BOOL done = ::GetOverlappedResult(from_.get(), &overlapped_, &got, FALSE);
  const DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
  if (!done && error == ERROR_IO_INCOMPLETE) return false;
  reading_ = false;
  ::ResetEvent(event_.get());
  if (!done) {
    if (!gone(error)) return fail(Errc::engine, describe("cannot read from the web engine", error));
    closed_ = true;
    return true;
  }
  // start_read() left begin_ at zero, so the byte count is also the end of the data.
  end_ = got;
  return true;
}

Result<devtools::Transfer> HandleTransport::read(std::span<char> into, int timeout_ms) {
  if (begin_ == end_ && !closed_) {
    if (!reading_) {
      if (auto r = start_read(); !r) return r.error();
    }
    if (reading_) {
      // A negative timeout becomes a poll; cast directly, -1 would turn into INFINITE.
      auto done = finish_read(static_cast<DWORD>(std::max(timeout_ms, 0)));
      if (!done) return done.error();
      if (!*done) return devtools::Transfer{};
    }
  }
  if (begin_ < end_) {
    // With 100 bytes held and room for 40, three calls give 40, 40 and 20, and only the fourth
    // starts a new read.
    const std::size_t n = std::min(into.size(), end_ - begin_);
    std::memcpy(into.data(), buffer_.data() + begin_, n);
    begin_ += n;
    return devtools::Transfer{n, false};
  }
  // Checked after the buffer, so bytes that arrived before the end are delivered first.
  if (closed_) return devtools::Transfer{0, true};
  return devtools::Transfer{};  // a read of no bytes
}

Result<HANDLE> HandleTransport::readable() {
  if (begin_ == end_ && !closed_ && !reading_) {
    if (auto r = start_read(); !r) return r.error();
  }
  // finish_read() has reset the event, and with no read pending nothing else would signal it, so a
  // wait would sleep beside bytes already here. A pending read signals it by itself.
  if (!reading_) ::SetEvent(event_.get());  // bytes in hand, or the end
  return event_.get();
}

}  // namespace corvane::windows_os
