#include "platform/windows/gdi_screen_source.hpp"

#include <windows.h>

#include <optional>

#include "platform/windows/build_number.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows_rules.hpp"

namespace velmor::platform::win32 {
namespace {

static_assert(sizeof(MONITORINFOEXW) == 104);
static_assert(sizeof(DEVMODEW) == 220);

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
    return TRUE;
}

// The monitor's position and size in its current display mode, or the system's error text.
util::Result<MonitorInfo> display_mode_of(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        return util::err(last_error_text());
    }
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
        return util::err(last_error_text());
    }
    MonitorInfo area;
    area.x = mode.dmPosition.x;
    area.y = mode.dmPosition.y;
    area.width = mode.dmPelsWidth;
    area.height = mode.dmPelsHeight;
    return area;
}

bool is_primary(HMONITOR monitor) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    return GetMonitorInfoW(monitor, &info) && info.dwFlags == MONITORINFOF_PRIMARY;
}

// The GDI objects of one copy, released in reverse order whatever happens.
class ScreenCopyObjects {
  public:
    ScreenCopyObjects() : desktop_(GetDesktopWindow()), screen_(GetWindowDC(desktop_)) {}
    ~ScreenCopyObjects() {
        if (previous_ != nullptr) {
            SelectObject(memory_, previous_);
        }
        if (bitmap_ != nullptr) {
            DeleteObject(bitmap_);
        }
        if (memory_ != nullptr) {
            DeleteDC(memory_);
        }
        if (screen_ != nullptr) {
            ReleaseDC(desktop_, screen_);
        }
    }
    ScreenCopyObjects(const ScreenCopyObjects&) = delete;
    ScreenCopyObjects& operator=(const ScreenCopyObjects&) = delete;

    util::Result<std::vector<std::uint8_t>> copy(const MonitorInfo& area) {
        if (screen_ == nullptr) {
            return util::err(last_error_text());
        }
        const int width = static_cast<int>(area.width);
        const int height = static_cast<int>(area.height);
        memory_ = CreateCompatibleDC(screen_);
        if (memory_ == nullptr) {
            return util::err(last_error_text());
        }
        bitmap_ = CreateCompatibleBitmap(screen_, width, height);
        if (bitmap_ == nullptr) {
            return util::err(last_error_text());
        }
        previous_ = SelectObject(memory_, bitmap_);
        if (!BitBlt(memory_, 0, 0, width, height, screen_, area.x, area.y, SRCCOPY)) {
            return util::err(last_error_text());
        }
        // GetDIBits wants the bitmap out of every device context.
        SelectObject(memory_, previous_);
        previous_ = nullptr;

        std::vector<std::uint8_t> pixels(std::size_t{area.width} * area.height * 4, 0);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
        if (GetDIBits(memory_, bitmap_, 0, area.height, pixels.data(), &info, DIB_RGB_COLORS) ==
            0) {
            return util::err("Get RGBA data failed");
        }
        return pixels;
    }

  private:
    HWND desktop_;
    HDC screen_;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

class GdiScreenSession final : public ScreenSession {
  public:
    util::Result<std::vector<MonitorInfo>> monitors() override {
        std::vector<HMONITOR> handles;
        if (!EnumDisplayMonitors(nullptr, nullptr, &collect_monitor,
                                 reinterpret_cast<LPARAM>(&handles))) {
            return util::err(last_error_text());
        }
        std::vector<MonitorInfo> monitors(handles.size());
        std::optional<std::size_t> primary;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            // A monitor whose query fails is simply not the primary one.
            monitors[i].primary = is_primary(handles[i]);
            if (monitors[i].primary && !primary) {
                primary = i;
            }
        }
        // The capture takes the first primary monitor, else the first one: only that monitor's
        // display mode must be readable.
        const std::size_t chosen = primary.value_or(0);
        for (std::size_t i = 0; i < handles.size(); ++i) {
            auto mode = display_mode_of(handles[i]);
            if (!mode.ok()) {
                if (i == chosen) {
                    return std::move(mode).failure();
                }
                continue;
            }
            const bool flag = monitors[i].primary;
            monitors[i] = *mode;
            monitors[i].primary = flag;
        }
        return monitors;
    }

    util::Result<ScreenCopy> copy(const MonitorInfo& area) override {
        auto pixels = ScreenCopyObjects().copy(area);
        if (!pixels.ok()) {
            return std::move(pixels).failure();
        }
        ScreenCopy copy;
        copy.width = area.width;
        copy.height = area.height;
        copy.bgrx = PixelBuffer(std::move(*pixels));
        copy.alpha = windows_rules::alpha_rule_for_build(windows_build_number());
        return copy;
    }
};

class GdiScreenSource final : public ScreenSource {
  public:
    util::Result<std::unique_ptr<ScreenSession>> open() override {
        return std::unique_ptr<ScreenSession>(std::make_unique<GdiScreenSession>());
    }
};

}  // namespace

std::shared_ptr<ScreenSource> make_gdi_screen_source() {
    return std::make_shared<GdiScreenSource>();
}

}  // namespace velmor::platform::win32
