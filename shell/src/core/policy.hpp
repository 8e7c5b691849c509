#pragma once
#include <string>

#include "core/config.hpp"

namespace corvane {

// The Content-Security-Policy sent with every HTML answer. The bridge script
// is placed by the engine's protocol rather than inline, so script-src needs
// no hash source for it.
std::string security_policy(const Config& config);

}  // namespace corvane
