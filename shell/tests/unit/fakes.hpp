/*
 * Lets tests steer what the core gets from the platform and see what it asked for. State sits in
 * public members: a test sets a failure before a call and reads the recorded values after it.
 */
#pragma once
// In-memory stand-ins for the platform, for tests of the core.
#include <optional>
#include <string>
#include <vector>

#include "core/platform.hpp"

namespace corvane::testing {

class CountingRandom final : public RandomSource {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override {
    if (broken) return fail(Errc::system, "the random source failed: broken");
    // Counting goes on from call to call and wraps from 255 to 0: a first fill of 24 bytes gives 0
    // to 23, the next one starts at 24.
    for (auto& b : out) b = next++;
    return {};
  }
  std::uint8_t next = 0;
  bool broken = false;
};

class MemoryStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get() override {
    if (failure) return fail(Errc::store, *failure);
    return value;
  }
  Result<void> set(std::string_view v) override {
    if (failure) return fail(Errc::store, *failure);
    value = std::string(v);
    return {};
  }
  Result<void> clear() override {
    if (failure) return fail(Errc::store, *failure);
    value.reset();
    return {};
  }
  std::optional<std::string> value;
  // While this is set, all three calls fail with its text and the stored value stays untouched.
  std::optional<std::string> failure;
};

class FixedFolder final : public DataFolder {
 public:
  explicit FixedFolder(std::filesystem::path p) : path(std::move(p)) {}
  // Gives the path without creating the folder.
  Result<std::filesystem::path> locate() override { return path; }
  std::filesystem::path path;
};

class RecordingOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string& url) override {
    // A failed open is not recorded.
    if (failure) return fail(Errc::system, *failure);
    opened.push_back(url);
    return {};
  }
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

class RecordingWindow final : public WindowControl {
 public:
  Result<void> set_fullscreen(bool on) override {
    calls.push_back(on);
    return {};
  }
  std::vector<bool> calls;
};

}  // namespace corvane::testing
