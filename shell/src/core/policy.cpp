/*
 * Builds the policy text from fixed directives and a connect-src list drawn from the
 * configuration.
 */
#include "core/policy.hpp"

#include <algorithm>
#include <vector>

namespace corvane {

std::string security_policy(const Config& config) {
  std::vector<std::string> connect{"'self'"};
  auto add = [&connect](const std::string& source) {
    if (source.empty()) return;
    if (std::find(connect.begin(), connect.end(), source) == connect.end()) connect.push_back(source);
  };
  add(origin_of(config.api_base));
  add(origin_of(config.board_origin));
  for (const auto& o : config.conference_origins) add(o);
  for (const auto& o : config.speech_origins) add(o);

  std::string connect_src = "connect-src";
  for (const auto& s : connect) connect_src += " " + s;

  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; " +
         connect_src +
         "; "
         "img-src 'self' data: blob:; "
         "media-src 'self' blob: mediastream:; "
         "worker-src 'self' blob:";
}

}  // namespace corvane
