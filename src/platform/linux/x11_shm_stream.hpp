#pragma once
// Copying a rectangle of the screen through a shared-memory segment, in horizontal strips that
// the server fills one after the other while the caller already reads the rows that are in.

#include <memory>
#include <optional>

#include "platform/screen_source.hpp"

// Xlib's connection type; its header defines macros that clash with names in ours.
typedef struct _XDisplay Display;

namespace velmor::platform::linux_x11 {

// A segment the server has attached, kept on its connection for the next copy of the same size.
class ShmSegment;

// The copy, its rows arriving behind its row gate; the X error's text when the server refused
// it; nothing when shared memory cannot be used here (no extension, a server on another host, a
// pixel format other than 32-bit blue, green, red), so that the caller copies another way.
// `kept` is the segment of an earlier copy on this connection: it is used again when it has the
// right size and no copy holds it any more, and otherwise replaced by a new one. The copy keeps
// the connection and the segment alive until it is dropped.
std::optional<util::Result<ScreenCopy>> copy_through_shared_memory(
    const std::shared_ptr<Display>& display, const MonitorInfo& area,
    std::shared_ptr<ShmSegment>& kept);

}  // namespace velmor::platform::linux_x11
