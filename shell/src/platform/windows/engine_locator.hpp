#pragma once
// The Chromium engine the Windows host drives: Microsoft Edge, which every
// supported Windows has, or Google Chrome where Edge was removed.
#include <filesystem>

#include "core/result.hpp"

namespace corvane::windows_os {

// Each engine's registered path (App Paths, the user's then the machine's),
// then its usual install folders; Edge before Chrome. A path that names no
// file is passed over.
Result<std::filesystem::path> find_engine();

}  // namespace corvane::windows_os
