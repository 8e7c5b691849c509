/*
 * Starts the shell as one straight sequence, where the first failure ends the run: its error
 * becomes a single line on standard error, plus a notice where the platform has one, and exit
 * status 1.
 */
#include "core/app.hpp"

#include <array>
#include <cstdio>

#include "core/policy.hpp"
#include "core/rules.hpp"

namespace corvane {

std::string failure_line(const Config& config, const std::string& cause) {
  std::string line = "error while running " + config.product_name + ": " + cause;
  // One line, whatever the cause's own text holds.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

namespace {

int report(const Config& config, const Platform& platform, const Error& error) {
  const std::string line = failure_line(config, error.message);
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
  if (platform.failure_notice) platform.failure_notice->show(line);
  return 1;
}

}  // namespace

int run_app(const Config& config, std::span<const EmbeddedAsset> assets) {
  Platform platform = make_platform(config);

  std::array<std::uint8_t, 32> key_bytes{};
  if (auto r = platform.random->fill(key_bytes); !r) return report(config, platform, r.error());
  // 32 bytes give a 43-character key without padding.
  const std::string key = base64url(key_bytes);

  if (auto r = validate_assets(assets); !r) return report(config, platform, r.error());
  const AppContext context{config, assets, security_policy(config)};

  // The bridge keeps references to config and to services owned by platform, so both must stay
  // alive until engine->run() returns.
  Bridge bridge(
      key, config,
      BridgeServices{*platform.credentials, *platform.data_folder, *platform.url_opener, *platform.random});

  auto engine = make_engine(config);
  if (auto r = engine->run(context, bridge); !r) return report(config, platform, r.error());
  return 0;
}

}  // namespace corvane
