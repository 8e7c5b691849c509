// The per-user data folder of the XDG base directory rules.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/linux_platform.hpp"

namespace corvane::linux_os {

Result<std::filesystem::path> XdgDataFolder::locate() {
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / app_id_;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') {
    return fail(Errc::file, "the data folder cannot be found: neither XDG_DATA_HOME nor HOME is set");
  }
  return std::filesystem::path(home) / ".local" / "share" / app_id_;
}

}  // namespace corvane::linux_os
