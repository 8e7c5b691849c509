// Opening pages in the user's browser: "explorer" with the address as its one
// argument hands it to the default browser. The process is started and let go.
#include <windows.h>

#include <optional>

#include "platform/windows/command_line.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/windows_platform.hpp"

namespace corvane::windows_os {
namespace {

bool absolute_folder(std::wstring_view dir) {
  const bool drive = dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/');
  const bool unc = dir.size() >= 3 && dir[0] == L'\\' && dir[1] == L'\\';
  return drive || unc;
}

// The program in the first folder of PATH that holds it. Only absolute
// folders count: the current folder (which CreateProcess would try first)
// is no place to pick a program from.
std::optional<std::wstring> find_on_path(std::wstring_view program) {
  std::wstring path;
  // Read until it fits: another thread may change PATH between the two calls.
  for (DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0); n > path.size();) {
    path.assign(n, L'\0');
    n = ::GetEnvironmentVariableW(L"PATH", path.data(), n);
    if (n < path.size()) path.resize(n);
  }
  if (path.empty()) return std::nullopt;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find(L';', at);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(at, end - at);
    at = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (!absolute_folder(dir)) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir.push_back(L'\\');
    std::wstring candidate = dir + std::wstring(program);
    const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return candidate;
  }
  return std::nullopt;
}

}  // namespace

Result<void> ExplorerOpener::open(const std::string& url) {
  auto argument = widen(url);
  if (!argument) return fail(Errc::system, "the address is not valid UTF-8");
  const auto program = find_on_path(L"explorer.exe");
  if (!program) return fail(Errc::system, "cannot start explorer: explorer.exe is in no folder of PATH");

  std::wstring line = command_line(*program, {*argument});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return last_error(Errc::system, "cannot start explorer");
  }
  // Nothing here waits for it: both handles go at once.
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  return {};
}

}  // namespace corvane::windows_os
