// corvane-board.exe as Windows sees it: a graphical program (no console
// window) with its version resource and manifest.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "planted_engine.hpp"
#include "platform/windows/text.hpp"

namespace corvane::windows_os {
namespace {

std::filesystem::path executable() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path().parent_path() / "corvane-board.exe";
}

TEST(Executable, IsAGraphicalSubsystemProgram) {
  std::ifstream in(executable(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_LT(static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), bytes.size());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

std::wstring version_string(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!::VerQueryValueW(info.data(), key.c_str(), &value, &size) || size == 0) return L"<missing>";
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Executable, CarriesItsVersionResource) {
  const std::wstring path = executable().wstring();
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u) << ::GetLastError();
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(3, 0));  // 0.3
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(3, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(version_string(info, L"ProductName"), L"Corvane Board");
  EXPECT_EQ(version_string(info, L"FileDescription"), L"Corvane Board");
  EXPECT_EQ(version_string(info, L"FileVersion"), L"0.3.0.0");
  EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.3.0.0");
}

TEST(Executable, CarriesItsManifest) {
  const std::wstring path = executable().wstring();
  const HMODULE image =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << ::GetLastError();
  const HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* text = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
  const std::string manifest(text, ::SizeofResource(image, found));
  ::FreeLibrary(image);
  for (const char* part :
       {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
        "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "version=\"0.3.0.0\""}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

struct Ended {
  DWORD status = 0;
  std::string error_output;
  std::wstring box_title;  // the failure's message box, which the test closes
  std::wstring box_text;
};

struct MessageBoxOf {
  DWORD process;
  HWND found = nullptr;
};

// The dialog-class window of `process`, which is what a message box is.
HWND message_box_of(DWORD process) {
  MessageBoxOf search{process};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<MessageBoxOf*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t type[16] = {};
        ::GetClassNameW(window, type, 16);
        if (owner != s->process || std::wstring(type) != L"#32770") return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring text_of(HWND window) {
  std::wstring text(512, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Runs the program with its standard error redirected into a file, as a
// caller that wants the failure line does.
Ended run_program() {
  // A file of its own each run: under wine the last child's handle on the
  // previous one can outlive that child, which keeps it from being replaced.
  static int runs = 0;
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() /
      ("corvane-stderr-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++runs) + ".txt");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE err = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(err, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = err;
  std::wstring line = L"\"" + executable().wstring() + L"\"";
  PROCESS_INFORMATION info{};
  const BOOL started = ::CreateProcessW(executable().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &info);
  ::CloseHandle(err);
  EXPECT_TRUE(started) << ::GetLastError();
  if (!started) return {};
  Ended ended;
  // The program waits in its message box until somebody presses OK.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::WaitForSingleObject(info.hProcess, 20) == WAIT_TIMEOUT &&
         std::chrono::steady_clock::now() < deadline) {
    const HWND box = message_box_of(info.dwProcessId);
    if (box == nullptr) continue;
    ended.box_title = text_of(box);
    ::EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
          const std::wstring text = text_of(child);
          if (text.find(L"error while running") == 0) *reinterpret_cast<std::wstring*>(param) = text;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&ended.box_text));
    // Pressed only once the box is whole: it is found while it is still being made.
    if (ended.box_text.empty() || !::IsWindowVisible(box)) continue;
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
  }
  EXPECT_EQ(::WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0) << "still running";
  ::TerminateProcess(info.hProcess, 99);
  ::GetExitCodeProcess(info.hProcess, &ended.status);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);

  std::ifstream in(log, std::ios::binary);
  ended.error_output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  // The child's handle on the file may outlive it for a moment under wine.
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
  return ended;
}

// A start-up failure reaches the caller as one line and the user as a
// message box, and the status is 1.
TEST(Executable, ReportsAFailureOnStandardErrorWithStatusOne) {
  struct Case {
    const char* name;
    const wchar_t* edge;  // the planted engine's behaviour, or none planted
    const char* cause;
  };
  const Case cases[] = {
      {"no engine", nullptr,
       "neither Microsoft Edge nor Google Chrome was found; Corvane Board shows its window in one of them, "
       "so "
       "install Microsoft Edge"},
      {"an engine that dies at start", L"exit:3",
       "the web engine stopped before opening its window (exit status 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PlantedEngine> edge;
    if (c.edge != nullptr) {
      edge.emplace(executable().parent_path() / "tests" / "stand-in-browser.exe", L"msedge.exe",
                   L"CorvaneTestExecutable");
      PlantedEngine::behave(c.edge);
    }
    const Ended ended = run_program();
    EXPECT_EQ(ended.status, 1u);
    const std::string line = "error while running Corvane Board: " + std::string(c.cause);
    // The C runtime's text mode ends the line with CR LF.
    EXPECT_EQ(ended.error_output, line + "\r\n");
    // A program without a console says it in a message box too.
    EXPECT_EQ(ended.box_title, L"Corvane Board");
    EXPECT_EQ(narrow_lossy(ended.box_text), line);
  }
}

}  // namespace
}  // namespace corvane::windows_os
