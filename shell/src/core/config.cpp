#include "core/config.hpp"

namespace corvane {

std::string origin_of(const std::string& address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return address;
  const auto rest = address.find_first_of("/?#", scheme_end + 3);
  return rest == std::string::npos ? address : address.substr(0, rest);
}

}  // namespace corvane
