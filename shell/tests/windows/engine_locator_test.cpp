// Finding Edge or Chrome through the registry's App Paths and the usual
// install folders, with stand-in files planted in the wine prefix.
#include "platform/windows/engine_locator.hpp"

#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::windows_os {
namespace {

namespace fs = std::filesystem;

// Runs find_engine() against six combinations of planted files and App Paths entries and expects
// Edge before Chrome, and an error when neither is there. For each case the test plants what the
// flags of Installed ask for, under the current user's registry key and local data folder, and
// then compares the result. Both places outlast the process, so the fixture calls clean() before
// each case as well as after it.
const wchar_t* const kAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

fs::path local_data() {
  wchar_t* raw = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw), S_OK);
  fs::path p(raw);
  ::CoTaskMemFree(raw);
  return p;
}

// The content hardly matters, as the file is only looked up and not run here.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "MZ";
}

// The null value name writes the key's default value, where App Paths keeps a program's full path.
// The size is in bytes and includes the ending null. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void register_path(const wchar_t* program, const std::wstring& value, DWORD type) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kAppPaths) + program).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
}

// Both Edge flags write the same registry value, so a case that set both would keep only the stale
// path.
struct Installed {
  const char* name;
  bool edge_registered;          // App Paths names a planted msedge.exe (quoted, with %LOCALAPPDATA%)
  bool edge_registered_missing;  // App Paths names an msedge.exe that is not there
  bool chrome_in_local_data;     // chrome.exe in the per-user install folder
  const char* found;             // "edge", "chrome" or "" for none
};

// GoogleTest finds this by its name and the parameter's type; without it a failing case would be
// shown as raw bytes.
void PrintTo(const Installed& c, std::ostream* out) { *out << c.name; }

class EngineLocator : public ::testing::TestWithParam<Installed> {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  void clean() {
    for (const wchar_t* program : {L"msedge.exe", L"chrome.exe"}) {
      ::RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kAppPaths) + program).c_str());
    }
    // On a clean start there is nothing to delete, so errors here and from the registry are
    // ignored.
    std::error_code ignored;
    fs::remove_all(local_data() / "CorvaneTestEdge", ignored);
    fs::remove_all(local_data() / "Google", ignored);
  }
};

TEST_P(EngineLocator, PrefersEdgeAndPassesOverPathsThatNameNoFile) {
  const Installed& c = GetParam();
  const fs::path edge = local_data() / "CorvaneTestEdge" / "msedge.exe";
  const fs::path chrome = local_data() / "Google" / "Chrome" / "Application" / "chrome.exe";
  if (c.edge_registered) {
    touch(edge);
    // The value is stored with its quotes and with the variable unexpanded, so find_engine has to
    // deal with both before the path names a file.
    register_path(L"msedge.exe", L"\"%LOCALAPPDATA%\\CorvaneTestEdge\\msedge.exe\"", REG_EXPAND_SZ);
  }
  // No case creates gone.exe, so the search has to go on to Chrome or end in the error.
  if (c.edge_registered_missing)
    register_path(L"msedge.exe", (edge.parent_path() / "gone.exe").wstring(), REG_SZ);
  if (c.chrome_in_local_data) touch(chrome);

  auto found = find_engine();
  if (std::string(c.found).empty()) {
    ASSERT_FALSE(found) << found->string();
    EXPECT_EQ(found.error().code, Errc::engine);
    EXPECT_NE(found.error().message.find("neither Microsoft Edge nor Google Chrome was found"),
              std::string::npos);
    return;
  }
  ASSERT_TRUE(found) << found.error().message;
  // Asks whether both paths lead to the same file, so a different spelling of the path does not
  // fail the test.
  EXPECT_TRUE(fs::equivalent(*found, std::string(c.found) == "edge" ? edge : chrome)) << found->string();
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Installs, EngineLocator,
                         ::testing::Values(Installed{"nothing", false, false, false, ""},
                                           Installed{"edge_registered", true, false, false, "edge"},
                                           Installed{"chrome_per_user", false, false, true, "chrome"},
                                           Installed{"both", true, false, true, "edge"},
                                           Installed{"edge_registration_stale", false, true, true, "chrome"},
                                           Installed{"only_a_stale_registration", false, true, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::windows_os
