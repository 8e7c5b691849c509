#pragma once
// How the shell starts a Chromium engine, whatever the system: the flags every
// start shares, and the profile preferences put in place before it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.hpp"
#include "core/result.hpp"

namespace corvane::devtools {

struct EngineFlagChoices {
  // Features of this system's engine to turn off besides the shared ones
  // (Edge's own menus and download screening), comma-separated.
  std::string_view more_disabled_features;
  // Kiosk mode keeps the engine's "press and hold Esc to exit" bubble off a
  // wall screen. Edge's kiosk mode is another thing (a private session that
  // forgets everything at exit), so it goes without.
  bool kiosk = true;
};

// The DevTools pipe, no connections of the engine's own, media without a
// gesture, no pinch zoom, an app window at the minimum size. The profile
// (--user-data-dir) is added by each system, in its own path encoding.
std::vector<std::string> engine_flags(const EngineFlagChoices& choices);

// The window wears the system's frame and title bar rather than the engine's
// own, and the engine keeps no password or form store: the sign-in form must
// never leave an account password in a profile file, and a "save password?"
// bubble has no place on a wall screen. These are profile preferences, so
// they are written into `profile` before the engine starts on it; a
// preferences file the engine left that is not JSON is not ours to repair.
void prepare_profile(const std::filesystem::path& profile);

// The engine's own folder inside the application's data folder ("engine"),
// made on first start: the profile persists, so the wall keeps its site data.
Result<std::filesystem::path> engine_profile_folder(DataFolder& data);

}  // namespace corvane::devtools
