#pragma once
// The stand-in engine planted where the program finds its engine: a copy
// under the engine's file name in a folder of the user's local data,
// registered for the user in App Paths. Gone again when the guard goes,
// however the test ended: the prefix is kept between runs, and an engine
// left in it would be found by every later test and by the installer's.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvane::windows_os {

// Throws, which ends the test as a failure: nothing that follows means
// anything without the folder.
inline std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  const HRESULT got = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  if (got != S_OK) {
    ::CoTaskMemFree(raw);
    throw std::runtime_error("SHGetKnownFolderPath failed: " +
                             std::to_string(static_cast<unsigned long>(got)));
  }
  std::filesystem::path path(raw);
  ::CoTaskMemFree(raw);
  return path;
}

class PlantedEngine {
 public:
  // program: msedge.exe or chrome.exe; folder: the folder of its own in
  // the local data folder, emptied first of what an aborted run left.
  PlantedEngine(const std::filesystem::path& stand_in, const wchar_t* program, const wchar_t* folder)
      : folder_(known_folder(FOLDERID_LocalAppData) / folder),
        key_(std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program) {
    remove();
    std::filesystem::create_directories(folder_);
    std::filesystem::copy_file(stand_in, folder_ / program,
                               std::filesystem::copy_options::overwrite_existing);
    HKEY key = nullptr;
    const LSTATUS made = ::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                           nullptr, &key, nullptr);
    EXPECT_EQ(made, ERROR_SUCCESS);
    if (made != ERROR_SUCCESS) return;
    const std::wstring value = (folder_ / program).wstring();
    EXPECT_EQ(::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  ~PlantedEngine() {
    ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_MODE", nullptr);
    remove();
  }
  PlantedEngine(const PlantedEngine&) = delete;
  PlantedEngine& operator=(const PlantedEngine&) = delete;

  // How the stand-in behaves from its next start (stand_in_browser.cpp).
  static void behave(const wchar_t* mode) { ::SetEnvironmentVariableW(L"CORVANE_STAND_IN_MODE", mode); }

 private:
  void remove() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
  std::wstring key_;
};

}  // namespace corvane::windows_os
