#pragma once

#include <memory>

#include "platform/window_system.hpp"

namespace velmor::platform::linux_x11 {

// The foreground window over X11 and EWMH: `_NET_ACTIVE_WINDOW`, the UTF-8 title, the owning
// process as the X server knows it (X-Resource; `_NET_WM_PID` only for a client the server cannot
// name a process for), the executable from /proc and the application's name from its desktop
// entry. A window's title, process and class are read in one round trip to the server. The
// display named by DISPLAY is opened on first use and kept; calls from several threads take
// turns.
std::shared_ptr<WindowSystem> make_x11_window_system();

}  // namespace velmor::platform::linux_x11
