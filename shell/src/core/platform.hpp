#pragma once
// What the core needs from the operating system. Each platform supplies these
// under src/platform/<os>/; the core never includes an OS header.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "core/result.hpp"

namespace corvane {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills the buffer from the OS's cryptographically strong source.
  virtual Result<void> fill(std::span<std::uint8_t> out) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual Result<std::optional<std::string>> get() = 0;
  virtual Result<void> set(std::string_view value) = 0;
  // A missing entry counts as success.
  virtual Result<void> clear() = 0;
};

class DataFolder {
 public:
  virtual ~DataFolder() = default;
  // The per-user application data folder named after the application id
  // (not created here).
  virtual Result<std::filesystem::path> locate() = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Starts the system's browser on the address and returns without waiting.
  virtual Result<void> open(const std::string& url) = 0;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Result<void> set_fullscreen(bool on) = 0;
};

// Where a failure that ends the program is shown besides standard error, on a
// system whose programs have no terminal to show it in.
class FailureNotice {
 public:
  virtual ~FailureNotice() = default;
  virtual void show(const std::string& line) = 0;
};

// The web engine that shows the window and serves the page.
class Engine;

struct Platform {
  std::unique_ptr<RandomSource> random;
  std::unique_ptr<CredentialStore> credentials;
  std::unique_ptr<DataFolder> data_folder;
  std::unique_ptr<UrlOpener> url_opener;
  std::unique_ptr<FailureNotice> failure_notice;  // none where standard error is enough
};

// Provided by the platform layer chosen at build time.
Platform make_platform(const Config& config);

}  // namespace corvane
