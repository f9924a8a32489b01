#pragma once

#include <chrono>
#include <memory>

#include "platform/screen_source.hpp"

namespace velmor::platform::linux_x11 {

enum class CopyMethod {
    Auto,      // MIT-SHM when the server offers it for this client, else XGetImage
    GetImage,  // always XGetImage
};

// How long a connection (with its shared-memory segment) waits unused for the next capture
// before it is closed, unless the source is told another time (set_keep_time).
inline constexpr std::chrono::milliseconds kKeepConnection = std::chrono::seconds(20);

// The screen of the X server named by DISPLAY. A capture's connection and segment are kept for
// the next capture until they have been unused for `keep`; captures running at the same time
// each have their own. Monitors come from XRandR 1.5 (a server without it lists its whole
// screen as one monitor), afresh for every capture.
std::shared_ptr<ScreenSource> make_x11_screen_source(
    CopyMethod method = CopyMethod::Auto, std::chrono::milliseconds keep = kKeepConnection);

}  // namespace velmor::platform::linux_x11
