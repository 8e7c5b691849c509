#pragma once
#include <memory>
#include <span>
#include <string>

#include "core/assets.hpp"
#include "core/bridge.hpp"
#include "core/config.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"

namespace corvane {

// Everything the window needs, built before the engine starts.
struct AppContext {
  const Config& config;
  std::span<const EmbeddedAsset> assets;
  std::string policy;
};

// The web engine hosting the one window "main". run() returns when the window
// has closed; any failure of the engine, its start or its pipe is an error.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual Result<void> run(const AppContext& context, Bridge& bridge) = 0;
};

std::unique_ptr<Engine> make_engine(const Config& config);

// Start-up in order: bridge key, context, bridge, engine. Returns the exit status.
int run_app(const Config& config, std::span<const EmbeddedAsset> assets);

// "error while running <product>: <cause>"
std::string failure_line(const Config& config, const std::string& cause);

}  // namespace corvane
