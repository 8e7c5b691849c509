#pragma once
// The Windows side of the platform interfaces.
#include <string>
#include <vector>

#include "core/platform.hpp"

namespace corvane::windows_os {

// BCryptGenRandom with the system's preferred generator.
class SystemRandom final : public RandomSource {
 public:
  Result<void> fill(std::span<std::uint8_t> out) override;
};

// One generic credential in Credential Manager, found by its target name.
// The secret is kept as UTF-16LE code units without a terminating zero.
class CredentialManagerStore final : public CredentialStore {
 public:
  CredentialManagerStore(std::wstring target, std::wstring user);
  Result<std::optional<std::string>> get() override;
  Result<void> set(std::string_view value) override;
  Result<void> clear() override;

 private:
  std::wstring target_;
  std::wstring user_;
};

// The RoamingAppData known folder / <application id>
class RoamingDataFolder final : public DataFolder {
 public:
  explicit RoamingDataFolder(std::string app_id) : app_id_(std::move(app_id)) {}
  Result<std::filesystem::path> locate() override;

 private:
  std::string app_id_;
};

// "explorer" with the address as its one argument, not waited for.
class ExplorerOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string& url) override;
};

// A message box on top of the standard error line, since a program without a
// console has nowhere else to tell the user why it stopped.
class MessageBoxNotice final : public FailureNotice {
 public:
  explicit MessageBoxNotice(std::string title) : title_(std::move(title)) {}
  void show(const std::string& line) override;

 private:
  std::string title_;
};

// The credential entry's names: the target is "<user>.<service>".
inline constexpr const wchar_t* kCredentialService = L"Corvane Meet Room";
inline constexpr const wchar_t* kCredentialUser = L"screen";
std::wstring credential_target();

}  // namespace corvane::windows_os
