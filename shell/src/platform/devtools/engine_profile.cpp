#include "platform/devtools/engine_profile.hpp"

#include <fstream>
#include <utility>

#include "core/window_rules.hpp"
#include "platform/devtools/devtools_pipe.hpp"

namespace corvane::devtools {

Result<std::filesystem::path> engine_profile_folder(DataFolder& data) {
  auto folder = data.locate();
  if (!folder) return folder.error();
  auto profile = *folder / "engine";
  std::error_code ec;
  std::filesystem::create_directories(profile, ec);
  if (ec) {
    const std::u8string name = profile.u8string();
    return fail(Errc::file, "cannot create " + std::string(name.begin(), name.end()) + ": " + ec.message());
  }
  return profile;
}

std::vector<std::string> engine_flags(const EngineFlagChoices& choices) {
  std::string disabled =
      "Translate,MediaRouter,OptimizationHints,DialMediaRouteProvider,AutofillServerCommunication,"
      "InterestFeedContentSuggestions,CertificateTransparencyComponentUpdater";
  if (!choices.more_disabled_features.empty()) {
    disabled += ',';
    disabled += choices.more_disabled_features;
  }
  std::vector<std::string> flags{
      "--remote-debugging-pipe",
      // The engine makes no connections of its own.
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--no-pings",
      "--metrics-recording-only",
      // One list: the engine takes the last of several --disable-features.
      "--disable-features=" + disabled,
      "--autoplay-policy=no-user-gesture-required",
  };
  // The window is still put to maximized, normal or full screen as the app asks.
  if (choices.kiosk) flags.emplace_back("--kiosk");
  // Wall screens are touch screens: a two-finger pinch must not zoom the
  // wall (Ctrl + wheel is refused by the page script for the same reason).
  flags.emplace_back("--disable-pinch");
  // An empty document: about:blank would open a tabbed window rather than an app window.
  flags.emplace_back("--app=data:text/html,");
  // The restored size is the minimum; the window is maximized once it exists.
  flags.push_back("--window-size=" + std::to_string(kMinPageWidth) + "," + std::to_string(kMinPageHeight));
  return flags;
}

void prepare_profile(const std::filesystem::path& profile) {
  const std::pair<json::json_pointer, bool> wanted[] = {
      {json::json_pointer("/browser/custom_chrome_frame"), false},
      {json::json_pointer("/credentials_enable_service"), false},
      {json::json_pointer("/profile/password_manager_enabled"), false},
      {json::json_pointer("/autofill/profile_enabled"), false},
      {json::json_pointer("/autofill/credit_card_enabled"), false},
  };
  const auto file = profile / "Default" / "Preferences";
  json prefs = json::object();
  if (std::ifstream in(file); in) {
    prefs = json::parse(in, nullptr, false);
    if (prefs.is_discarded() || !prefs.is_object()) return;
  }
  bool changed = false;
  for (const auto& [where, value] : wanted) {
    if (prefs.contains(where) && prefs[where] == value) continue;
    prefs[where] = value;
    changed = true;
  }
  if (!changed) return;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  out << prefs.dump();
}

}  // namespace corvane::devtools
