#pragma once

#include <memory>

#include "platform/services.hpp"

namespace velmor::platform::linux_x11 {

// Idle time from the X server's screen-saver extension. The display named by DISPLAY is opened on
// first use and kept.
std::shared_ptr<IdleClock> make_x11_idle_clock();

}  // namespace velmor::platform::linux_x11
