/*
 * Turns a program path and a profile folder into a running browser, and ends that browser when its
 * owner lets go of it. The profile is prepared before the launch, so the browser finds it ready,
 * and the arguments differ by which executable was picked. After that everything goes through the
 * one process handle: wait_for_end() watches it, end() reads the exit code from it, and the
 * destructor uses both a close request and a forced end on it.
 */
#include "platform/windows/browser_process.hpp"

#include <cwctype>
#include <string_view>

#include "platform/devtools/engine_profile.hpp"
#include "platform/windows/text.hpp"

namespace corvane::windows_os {
namespace {

// Compares the file name alone, lowercased because Windows ignores case in names: "MSEdge.EXE" in
// whatever folder counts as Edge.
bool is_edge(const std::filesystem::path& program) {
  std::wstring name = program.filename().wstring();
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name == L"msedge.exe";
}

}  // namespace

std::vector<std::wstring> browser_arguments(const std::filesystem::path& program,
                                            const std::filesystem::path& profile) {
  const bool edge = is_edge(program);
  devtools::EngineFlagChoices choices;
  // Edge's mini menu over selected text, its menu over PDF files and its
  // download-reputation screening; unknown names mean nothing to Chrome.
  choices.more_disabled_features = "msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  choices.kiosk = !edge;
  std::vector<std::wstring> arguments;
  for (const std::string& flag : devtools::engine_flags(choices)) {
    arguments.push_back(widen(flag).value_or(L""));
  }
  arguments.push_back(L"--user-data-dir=" + profile.wstring());
  return arguments;
}

std::string describe_exit(DWORD code) {
  if (code < 0xC0000000u) return "exit status " + std::to_string(code);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  // Takes four bits at a time from the top, so leading zeros stay: shift 28 of 0xC0000005 gives C,
  // shift 0 gives 5.
  for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(code >> shift) & 0xF];
  return "exit status 0x" + hex;
}

Result<std::unique_ptr<BrowserProcess>> BrowserProcess::start(const std::filesystem::path& program,
                                                              const std::filesystem::path& profile) {
  devtools::prepare_profile(profile);
  auto engine = start_with_devtools_pipe(program.wstring(), browser_arguments(program, profile));
  if (!engine) return engine.error();
  return std::unique_ptr<BrowserProcess>(new BrowserProcess(std::move(*engine)));
}

BrowserProcess::~BrowserProcess() {
  // A zero wait is a plain poll: a browser that has already ended gets no messages.
  if (wait_for_end(std::chrono::milliseconds(0))) return;
  // Asked as taskkill asks a program: a close message to each of its
  // windows. Nothing here waits on the engine, which may be the one that hangs.
  const DWORD pid = ::GetProcessId(engine_.process.get());
  ::EnumWindows(
      [](HWND window, LPARAM engine) -> BOOL {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == static_cast<DWORD>(engine)) ::PostMessageW(window, WM_CLOSE, 0, 0);
        // TRUE keeps the enumeration going, since one process can own several top-level windows.
        return TRUE;
      },
      static_cast<LPARAM>(pid));
  if (wait_for_end(std::chrono::seconds(3))) return;
  ::TerminateProcess(engine_.process.get(), 1);
  // TerminateProcess returns before the process is really gone, hence a second bounded wait.
  wait_for_end(std::chrono::seconds(3));
}

// A timeout and a failed wait both give false. An ended process stays signalled, so asking again
// is harmless.
bool BrowserProcess::wait_for_end(std::chrono::milliseconds limit) {
  return ::WaitForSingleObject(engine_.process.get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

// Meaningful once wait_for_end() has returned true: Windows reports 259 as the code of a process
// still running.
devtools::EngineEnd BrowserProcess::end() const {
  DWORD code = 0;
  if (!::GetExitCodeProcess(engine_.process.get(), &code)) return {false, "unknown status"};
  return {code == 0, describe_exit(code)};
}

}  // namespace corvane::windows_os
