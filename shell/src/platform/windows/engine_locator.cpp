/*
 * Searches for an installed browser and returns the first path that names an existing file. For
 * one candidate it tries the registry records, then the usual folders, and moves to the next
 * candidate only when all of these fail. The helpers answer a missing key or folder with an empty
 * optional, so a failed lookup just moves the search on; the sole error comes when the whole table
 * is used up.
 */
#include "platform/windows/engine_locator.hpp"

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane::windows_os {
namespace {

struct Candidate {
  const wchar_t* program;
  const wchar_t* folder;  // below the program-files and local-data folders
};

// The order is the preference: a later row is reached only when an earlier one was found nowhere.
const Candidate kCandidates[] = {
    {L"msedge.exe", L"Microsoft\\Edge\\Application"},
    {L"chrome.exe", L"Google\\Chrome\\Application"},
};

// A path that cannot be queried counts as no file, and so does a directory.
bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The default value of App Paths\<program>: the installer's own record of
// where the program is. RegGetValueW expands the %VARIABLES% of an
// expandable value itself when asked for a plain string.
std::optional<std::filesystem::path> registered(HKEY root, const wchar_t* program) {
  const std::wstring key =
      std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program;
  DWORD size = 0;
  // The first call only measures. The size is in bytes and includes the terminator, so less than
  // one character means there is nothing to read.
  if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return std::nullopt;
  }
  // Bytes become characters here: a size of 20 gives room for 10.
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second call stores the size it really used, which can be smaller than the measured one;
  // the rest is cut off before the terminators go.
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  // Some installers write the path in quotes.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
    value = value.substr(1, value.size() - 2);
  // A value of just two quotes ends up empty as well.
  if (value.empty()) return std::nullopt;
  return std::filesystem::path(value);
}

struct CoTaskMemDeleter {
  void operator()(wchar_t* p) const { ::CoTaskMemFree(p); }
};

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // Owned before the result is checked, because the memory must be freed even when the call fails.
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> folder(raw);
  if (FAILED(hr) || folder == nullptr) return std::nullopt;
  return std::filesystem::path(folder.get());
}

}  // namespace

Result<std::filesystem::path> find_engine() {
  for (const Candidate& engine : kCandidates) {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      // A record left behind by an uninstalled browser fails is_file(), and the search goes on.
      if (auto path = registered(root, engine.program); path && is_file(*path)) return *path;
    }
    for (const auto& id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFilesX64, FOLDERID_LocalAppData}) {
      const auto base = known_folder(id);
      // A folder this system does not offer costs one place to look, not the search.
      if (!base) continue;
      const auto path = *base / engine.folder / engine.program;
      if (is_file(path)) return path;
    }
  }
  return fail(
      Errc::engine,
      "neither Microsoft Edge nor Google Chrome was found; Corvane Board shows its window in one of them, "
      "so install Microsoft Edge");
}

}  // namespace corvane::windows_os
