#pragma once
// Kiosk set-ups often run the engine on a bare X display, where maximize and
// full screen are requests to a window manager that is not there (the engine
// itself keeps a normal window a pixel short of the screen there). On such a
// display the browser's window is kept over the whole screen instead.
#include <sys/types.h>

#include <memory>

#include "platform/devtools/window_guard.hpp"

namespace corvane::linux_os {

// The cover for the window of process `browser`, or nothing when there is no
// X display to ask (Wayland: the compositor is trusted) or a window manager
// runs on it.
std::unique_ptr<devtools::ScreenCover> cover_screen_without_window_manager(pid_t browser);

}  // namespace corvane::linux_os
