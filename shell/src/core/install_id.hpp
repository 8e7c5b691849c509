#pragma once
#include <filesystem>
#include <string>

#include "core/platform.hpp"
#include "core/result.hpp"

namespace corvane {

// The installation id kept in "install.id" inside the folder (created with any
// missing parents). A missing, unreadable or foreign file is replaced by a
// fresh id: 24 random bytes as unpadded Base64url.
Result<std::string> install_id(const std::filesystem::path& folder, RandomSource& random);

}  // namespace corvane
