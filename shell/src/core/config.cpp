/*
 * Cuts addresses down to their origin and tells whether a configured service runs on this machine.
 */
#include "core/config.hpp"

#include <string_view>

namespace corvane {

std::string origin_of(const std::string& address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return address;
  const auto rest = address.find_first_of("/?#", scheme_end + 3);
  return rest == std::string::npos ? address : address.substr(0, rest);
}

bool uses_loopback_service(const Config& config) {
  std::vector<std::string> origins = {origin_of(config.api_base), origin_of(config.board_origin)};
  origins.insert(origins.end(), config.conference_origins.begin(), config.conference_origins.end());
  origins.insert(origins.end(), config.speech_origins.begin(), config.speech_origins.end());
  for (const std::string& o : origins) {
    const auto host_at = o.find("://");
    if (host_at == std::string::npos) continue;
    const std::string_view host = std::string_view(o).substr(host_at + 3);
    if (host.starts_with("127.") || host.starts_with("localhost") || host.starts_with("[::1]")) return true;
  }
  return false;
}

}  // namespace corvane
