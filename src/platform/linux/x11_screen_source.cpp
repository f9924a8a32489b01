#include "platform/linux/x11_screen_source.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/linux/x11_connection_park.hpp"
#include "platform/linux/x11_error_trap.hpp"
#include "platform/linux/x11_shm_stream.hpp"

namespace velmor::platform::linux_x11 {
namespace {

constexpr const char* kGetRgbaFailed = "Get RGBA data failed";

std::uint32_t to_side(int value) {
    return value > 0 ? static_cast<std::uint32_t>(value) : 0U;
}

// One colour channel of a pixel value, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / max);
}

bool is_native_bgrx(const XImage* image) {
    return image->bits_per_pixel == 32 && image->red_mask == 0xFF0000UL &&
           image->green_mask == 0xFF00UL && image->blue_mask == 0xFFUL &&
           image->byte_order == LSBFirst;
}

// Whether the image's memory can be handed over as it is: blue, green, red, fourth byte, rows
// without padding.
bool is_adoptable(const XImage* image) {
    return is_native_bgrx(image) && image->bytes_per_line == image->width * 4;
}

// A 24-bit visual leaves the fourth byte without meaning.
AlphaRule alpha_for_depth(int depth) {
    return depth >= 32 ? AlphaRule::KeepAsCopied : AlphaRule::ZeroBecomesOpaque;
}

// The image's own memory as the copy; `owner` keeps it alive.
ScreenCopy adopt_pixels(const XImage* image, int depth, std::shared_ptr<void> owner) {
    const auto width = to_side(image->width);
    const auto height = to_side(image->height);
    auto* data = reinterpret_cast<std::uint8_t*>(image->data);
    return ScreenCopy{width,
                      height,
                      PixelBuffer(data, std::size_t{width} * height * 4, std::move(owner)),
                      alpha_for_depth(depth),
                      {}};
}

// The image's pixels copied out as blue, green, red and a fourth byte.
ScreenCopy copy_pixels(XImage* image, int depth) {
    const auto width = to_side(image->width);
    const auto height = to_side(image->height);
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<std::uint8_t> bgrx(row_bytes * height);
    if (is_native_bgrx(image)) {
        const auto stride = static_cast<std::size_t>(image->bytes_per_line);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::memcpy(bgrx.data() + y * row_bytes, image->data + y * stride, row_bytes);
        }
        return ScreenCopy{width, height, PixelBuffer(std::move(bgrx)), alpha_for_depth(depth), {}};
    }
    // Other visuals (16 bits, other byte orders): pixel by pixel through the channel masks.
    std::uint8_t* out = bgrx.data();
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x, out += 4) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out[0] = channel(pixel, image->blue_mask);
            out[1] = channel(pixel, image->green_mask);
            out[2] = channel(pixel, image->red_mask);
            out[3] = 255;
        }
    }
    return ScreenCopy{
        width, height, PixelBuffer(std::move(bgrx)), AlphaRule::ZeroBecomesOpaque, {}};
}

class X11Session final : public ScreenSession {
  public:
    // The connection goes back to the park when the session ends, unless a call on it failed or
    // a copy it handed out is still held (its rows may still be arriving on the connection).
    X11Session(KeptScreen screen, std::shared_ptr<ConnectionPark> park, CopyMethod method)
        : screen_(std::move(screen)),
          park_(std::move(park)),
          display_(screen_.display.get()),
          method_(method) {}

    ~X11Session() override {
        const long holders = 1 + (screen_.segment ? 1 : 0);  // ours and the segment's
        const bool copy_held = screen_.display.use_count() > holders ||
                               (screen_.segment && screen_.segment.use_count() > 1);
        if (!failed_ && !copy_held) {
            park_->put(std::move(screen_));
        }
    }

    util::Result<std::vector<MonitorInfo>> monitors() override {
        ErrorTrap trap(display_);
        const Window root = DefaultRootWindow(display_);
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        const bool has_monitors = XRRQueryExtension(display_, &event_base, &error_base) &&
                                  XRRQueryVersion(display_, &major, &minor) &&
                                  (major > 1 || (major == 1 && minor >= 5));
        if (!has_monitors) {
            const int screen = DefaultScreen(display_);
            return std::vector<MonitorInfo>{{0, 0, to_side(DisplayWidth(display_, screen)),
                                             to_side(DisplayHeight(display_, screen)), true}};
        }
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(display_, root, True, &count);
        auto failure = trap.sync_and_take();
        std::vector<MonitorInfo> monitors;
        for (int i = 0; list != nullptr && i < count; ++i) {
            const XRRMonitorInfo& m = list[i];
            monitors.push_back({m.x, m.y, to_side(m.width), to_side(m.height), m.primary != 0});
        }
        if (list != nullptr) {
            XRRFreeMonitors(list);
        }
        if (failure) {
            failed_ = true;
            return util::err(std::move(*failure));
        }
        return monitors;
    }

    util::Result<ScreenCopy> copy(const MonitorInfo& area) override {
        ErrorTrap trap(display_);
        const int screen = DefaultScreen(display_);
        const Window root = RootWindow(display_, screen);
        const int depth = DefaultDepth(display_, screen);
        if (method_ == CopyMethod::Auto) {
            if (auto streamed =
                    copy_through_shared_memory(screen_.display, area, screen_.segment)) {
                failed_ = !streamed->ok();
                return std::move(*streamed);
            }
        }
        XImage* image =
            XGetImage(display_, root, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
        auto failure = trap.sync_and_take();
        if (image == nullptr) {
            failed_ = true;
            return util::err(failure ? std::move(*failure) : kGetRgbaFailed);
        }
        if (!is_adoptable(image)) {
            ScreenCopy copy = copy_pixels(image, depth);
            XDestroyImage(image);
            return copy;
        }
        // Xlib allocated the pixels with malloc; they go with the copy.
        std::shared_ptr<void> memory(image->data, [](void* data) { std::free(data); });
        ScreenCopy copy = adopt_pixels(image, depth, std::move(memory));
        image->data = nullptr;
        XDestroyImage(image);
        return copy;
    }

  private:
    KeptScreen screen_;
    std::shared_ptr<ConnectionPark> park_;
    Display* display_;
    CopyMethod method_;
    bool failed_ = false;
};

class X11ScreenSource final : public ScreenSource {
  public:
    X11ScreenSource(CopyMethod method, std::chrono::milliseconds keep)
        : method_(method), park_(std::make_shared<ConnectionPark>(keep)) {}

    util::Result<std::unique_ptr<ScreenSession>> open() override {
        KeptScreen kept = park_->take().value_or(KeptScreen{});
        if (kept.empty()) {
            Display* display = XOpenDisplay(nullptr);
            if (display == nullptr) {
                return util::err("No display found");
            }
            // The connection closes when the last of the session, its segment and the copies
            // handed out lets go of it.
            kept.display = std::shared_ptr<Display>(display, [](Display* d) { XCloseDisplay(d); });
        }
        return std::unique_ptr<ScreenSession>(
            std::make_unique<X11Session>(std::move(kept), park_, method_));
    }

    void set_keep_time(std::chrono::milliseconds keep) override { park_->set_idle(keep); }

    void let_go_kept() override { park_->let_go(); }

  private:
    CopyMethod method_;
    std::shared_ptr<ConnectionPark> park_;
};

}  // namespace

std::shared_ptr<ScreenSource> make_x11_screen_source(CopyMethod method,
                                                     std::chrono::milliseconds keep) {
    return std::make_shared<X11ScreenSource>(method, keep);
}

}  // namespace velmor::platform::linux_x11
