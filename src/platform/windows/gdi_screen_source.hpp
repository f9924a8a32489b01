#pragma once
// The screen through GDI: the monitors from EnumDisplayMonitors with their current display modes,
// and a copy of a rectangle of the desktop into a 32-bit top-down DIB.

#include <memory>

#include "platform/screen_source.hpp"

namespace velmor::platform::win32 {

std::shared_ptr<ScreenSource> make_gdi_screen_source();

}  // namespace velmor::platform::win32
