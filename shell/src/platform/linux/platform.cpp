// The Linux platform: the pieces of core/platform.hpp wired together.
#include "platform/linux/linux_platform.hpp"

namespace corvane {

Platform make_platform(const Config& config) {
  Platform p;
  p.random = std::make_unique<linux_os::KernelRandom>();
  p.credentials = std::make_unique<linux_os::SecretServiceStore>(
      config.app_id + ".Credential", linux_os::kCredentialService, linux_os::kCredentialUser);
  p.data_folder = std::make_unique<linux_os::XdgDataFolder>(config.app_id);
  p.url_opener = std::make_unique<linux_os::XdgOpener>();
  return p;
}

}  // namespace corvane
