/*
 * Gives a handle one owner at a time: a move empties its source, and null means there is nothing
 * to close.
 */
#pragma once
// An owned kernel handle, closed exactly once.
#include <windows.h>

#include <utility>

namespace corvane::windows_os {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // CreateFileW and CreateNamedPipeW fail with INVALID_HANDLE_VALUE, CreateEventW with null;
  // folding both into null lets one bool test serve them all.
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace corvane::windows_os
