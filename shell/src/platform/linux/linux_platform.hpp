#pragma once
// The Linux side of the platform interfaces.
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/platform.hpp"

namespace corvane::linux_os {

class KernelRandom final : public RandomSource {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override;
};

// The Secret Service (gnome-keyring, KWallet, ...) through libsecret.
class SecretServiceStore final : public CredentialStore {
 public:
  SecretServiceStore(std::string schema_name, std::string service, std::string user);
  Result<std::optional<std::string>> get() override;
  Result<void> set(std::string_view value) override;
  Result<void> clear() override;

 private:
  std::string schema_name_;
  std::string service_;
  std::string user_;
};

// $XDG_DATA_HOME (or ~/.local/share) / <application id>
class XdgDataFolder final : public DataFolder {
 public:
  explicit XdgDataFolder(std::string app_id) : app_id_(std::move(app_id)) {}
  Result<std::filesystem::path> locate() override;

 private:
  std::string app_id_;
};

// xdg-open, started without waiting; a watcher thread reaps it when it ends.
class XdgOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string& url) override;
};

// Starts a program found on PATH with the given arguments and returns at once;
// the child is reaped when it exits, so it never lingers as a zombie.
Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The credential entry's names.
inline constexpr const char* kCredentialService = "Corvane Meet Room";
inline constexpr const char* kCredentialUser = "screen";

}  // namespace corvane::linux_os
