// Stands in for explorer.exe: waits until the test lets it go (so a caller
// that waited for it would hang), then writes the arguments it received, as
// the C runtime and as CommandLineToArgvW split them, to the file named by
// CORVANE_STAND_IN_OUT. Each argument is written as "<bytes>:<UTF-8>\n".
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

std::string utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void write_arguments(std::ofstream& out, int count, wchar_t** arguments) {
  out << count - 1 << '\n';
  for (int i = 1; i < count; ++i) {
    const std::string a = utf8(arguments[i]);
    out << a.size() << ':' << a << '\n';
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring out_path = env(L"CORVANE_STAND_IN_OUT");
  const std::wstring go = env(L"CORVANE_STAND_IN_GO");
  if (out_path.empty() || go.empty()) return 2;
  bool released = false;
  for (int i = 0; i < 200 && !released; ++i) {
    released = ::GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!released) ::Sleep(50);
  }
  const std::wstring temp = out_path + L".part";
  {
    std::ofstream out(temp.c_str(), std::ios::binary);
    out << (released ? "released" : "never released") << '\n';
    write_arguments(out, argc, argv);
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (split != nullptr) {
      write_arguments(out, count, split);
      ::LocalFree(split);
    }
  }
  // Whole or not at all: the test polls for the file.
  return ::MoveFileExW(temp.c_str(), out_path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
