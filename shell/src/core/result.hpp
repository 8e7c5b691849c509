#pragma once
// Errors travel as values. The codes are few on purpose: callers only ever
// need to tell a refusal (which the page sees verbatim) from the faults below it.
#include <string>
#include <utility>
#include <variant>

namespace corvane {

enum class Errc {
  refused,   // the caller broke a rule; the message is the exact refusal text
  store,     // the credential store failed
  file,      // the file system failed
  system,    // the OS failed (process start, random source, ...)
  engine,    // the web engine failed, stopped or broke its pipe
  protocol,  // a message did not have the expected shape
  config,    // the application context could not be built
};

struct Error {
  Errc code;
  std::string message;
};

inline Error fail(Errc code, std::string message) { return Error{code, std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_{Errc::system, {}};
  bool failed_ = false;
};

}  // namespace corvane
