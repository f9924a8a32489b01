#pragma once
// Copying a rectangle of the screen through a shared-memory segment, in horizontal strips that
// the server fills one after the other while the caller already reads the rows that are in.

#include <memory>
#include <optional>

#include "platform/screen_source.hpp"

// Xlib's connection type; its header defines macros that clash with names in ours.
typedef struct _XDisplay Display;

namespace velmor::platform::linux_x11 {

// The copy, its rows arriving behind its row gate; the X error's text when the server refused
// it; nothing when shared memory cannot be used here (no extension, a server on another host, a
// pixel format other than 32-bit blue, green, red), so that the caller copies another way.
// The copy keeps the connection open until it is dropped.
std::optional<util::Result<ScreenCopy>> copy_through_shared_memory(
    const std::shared_ptr<Display>& display, const MonitorInfo& area);

}  // namespace velmor::platform::linux_x11
