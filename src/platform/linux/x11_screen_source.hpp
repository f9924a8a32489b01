#pragma once

#include <memory>

#include "platform/screen_source.hpp"

namespace velmor::platform::linux_x11 {

enum class CopyMethod {
    Auto,      // MIT-SHM when the server offers it for this client, else XGetImage
    GetImage,  // always XGetImage
};

// The screen of the X server named by DISPLAY. Each session opens its own connection. Monitors
// come from XRandR 1.5 (a server without it lists its whole screen as one monitor).
std::shared_ptr<ScreenSource> make_x11_screen_source(CopyMethod method = CopyMethod::Auto);

}  // namespace velmor::platform::linux_x11
