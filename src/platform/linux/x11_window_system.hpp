#pragma once

#include <memory>

#include "platform/window_system.hpp"

namespace velmor::platform::linux_x11 {

// The foreground window over X11 and EWMH: `_NET_ACTIVE_WINDOW`, the UTF-8 title, the owning
// process from `_NET_WM_PID` or the X-Resource extension, the executable from /proc and the
// application's name from its desktop entry. The display named by DISPLAY is opened on first use
// and kept; calls from several threads take turns.
std::shared_ptr<WindowSystem> make_x11_window_system();

}  // namespace velmor::platform::linux_x11
