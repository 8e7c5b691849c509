// The Windows platform: the pieces of core/platform.hpp wired together.
#include "platform/windows/windows_platform.hpp"

namespace corvane {

// The constructors take the app id, the product name and the credential names by value and keep
// them in their own members, so these objects do not refer back to config after the return.
Platform make_platform(const Config& config) {
  Platform p;
  p.random = std::make_unique<windows_os::SystemRandom>();
  p.credentials = std::make_unique<windows_os::CredentialManagerStore>(windows_os::credential_target(),
                                                                       windows_os::kCredentialUser);
  p.data_folder = std::make_unique<windows_os::RoamingDataFolder>(config.app_id);
  p.url_opener = std::make_unique<windows_os::ExplorerOpener>();
  p.failure_notice = std::make_unique<windows_os::MessageBoxNotice>(config.product_name);
  return p;
}

}  // namespace corvane
