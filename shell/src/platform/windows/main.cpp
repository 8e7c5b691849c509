// The entry point of the graphical-subsystem executable.
#include <windows.h>

#include <cstdio>

#include "core/app.hpp"
#include "core/assets.hpp"
#include "core/config.hpp"

namespace {

// Started from a console, the program writes its failure line there too;
// started from the desktop it has none, and the message box alone speaks.
void reach_parent_console() {
  if (::GetStdHandle(STD_ERROR_HANDLE) != nullptr) return;  // redirected by the caller
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
    FILE* unused = nullptr;
    (void)::freopen_s(&unused, "CONOUT$", "w", stderr);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/) {
  reach_parent_console();
  return corvane::run_app(corvane::build_config(), corvane::embedded_assets());
}
