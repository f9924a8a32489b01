#pragma once
// The foreground window and its process through user32, dwmapi and the process calls.

#include <windows.h>

#include <memory>

#include "platform/window_system.hpp"

namespace velmor::platform::win32 {

inline WindowId window_id(HWND window) {
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(window));
}
inline HWND window_handle(WindowId window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

// A title is read into this many UTF-16 units, the last one for the terminating zero.
inline constexpr int kTitleBufferUnits = 255;
// An image path that does not fit into this many UTF-16 units counts as unreadable.
inline constexpr DWORD kImagePathUnits = 260;

std::shared_ptr<WindowSystem> make_window_system();

}  // namespace velmor::platform::win32
