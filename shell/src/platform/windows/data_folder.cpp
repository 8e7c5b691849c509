// The per-user roaming application-data folder, from the known-folder API.
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {
namespace {

struct CoTaskMemDeleter {
  void operator()(wchar_t* p) const { ::CoTaskMemFree(p); }
};

}  // namespace

Result<std::filesystem::path> RoamingDataFolder::locate() {
  auto name = widen(app_id_);
  // The id names one folder: nothing that could climb out of or past it.
  if (!name || name->empty() || name->find_first_of(L"\\/:*?\"<>|") != std::wstring::npos || *name == L"." ||
      *name == L"..") {
    return fail(Errc::file, "the application id \"" + app_id_ + "\" cannot name a folder");
  }
  wchar_t* raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> folder(raw);
  if (FAILED(hr) || folder == nullptr) {
    return fail(Errc::file, describe("the data folder cannot be found", static_cast<unsigned long>(hr)));
  }
  return std::filesystem::path(folder.get()) / *name;
}

}  // namespace corvane::windows_os
