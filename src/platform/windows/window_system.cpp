#include "platform/windows/window_system.hpp"

#include <dwmapi.h>

#include "platform/windows/version_info.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows_rules.hpp"

namespace velmor::platform::win32 {
namespace {

static_assert(sizeof(GUITHREADINFO) == 72);
static_assert(sizeof(RECT) == 16);

class Win32WindowSystem final : public WindowSystem {
  public:
    WindowId foreground_window() override { return window_id(GetForegroundWindow()); }

    bool has_bounds(WindowId window) override {
        const HWND handle = window_handle(window);
        RECT bounds{};
        if (SUCCEEDED(DwmGetWindowAttribute(handle, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds,
                                            sizeof bounds))) {
            return true;
        }
        return GetWindowRect(handle, &bounds) != FALSE;
    }

    std::string window_title(WindowId window) override {
        wchar_t title[kTitleBufferUnits] = {};
        int count = GetWindowTextW(window_handle(window), title, kTitleBufferUnits);
        if (count < 0) {
            count = 0;
        }
        if (count > kTitleBufferUnits - 1) {
            count = kTitleBufferUnits - 1;
        }
        return to_utf8_lossy(title, static_cast<std::size_t>(count));
    }

    std::uint32_t window_process_id(WindowId window) override {
        DWORD process_id = 0;
        GetWindowThreadProcessId(window_handle(window), &process_id);
        return process_id;
    }

    std::optional<std::string> process_image_path(std::uint32_t process_id) override {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
        if (process == nullptr) {
            return std::nullopt;
        }
        wchar_t path[kImagePathUnits] = {};
        DWORD units = kImagePathUnits;
        const BOOL read = QueryFullProcessImageNameW(process, 0, path, &units);
        CloseHandle(process);
        if (!read || units >= kImagePathUnits) {
            return std::nullopt;
        }
        return to_utf8_strict(path, units);
    }

    std::string application_description(WindowId /*window*/,
                                        const std::string& image_path) override {
        return file_description(image_path);
    }

    // The frame host's window stands for the window with the keyboard focus in the foreground
    // thread, else that thread's active window.
    WindowId framed_window(WindowId /*window*/, const std::string& image_path) override {
        if (!windows_rules::is_frame_host(image_path)) {
            return 0;
        }
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        // A failure leaves the record zeroed, which names no window.
        GetGUIThreadInfo(0, &info);
        return window_id(info.hwndFocus != nullptr ? info.hwndFocus : info.hwndActive);
    }

    std::string_view path_separators() const override { return windows_rules::kPathSeparators; }
};

}  // namespace

std::shared_ptr<WindowSystem> make_window_system() {
    return std::make_shared<Win32WindowSystem>();
}

}  // namespace velmor::platform::win32
