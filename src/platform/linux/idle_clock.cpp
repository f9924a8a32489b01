/*
 * Reports how long the X session has had no input, through one Xlib connection shared by all calls
 * on a clock. The connection is opened on the first call, tried again on later calls while opening
 * fails, used under a mutex, and closed when the clock is destroyed.
 */
#include "platform/linux/idle_clock.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <mutex>

namespace velmor::platform::linux_x11 {
namespace {

class X11IdleClock final : public IdleClock {
  public:
    ~X11IdleClock() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    util::Result<std::uint32_t> idle_seconds() override {
        std::lock_guard lock(mutex_);
        if (display_ == nullptr) {
            display_ = XOpenDisplay(nullptr);
            if (display_ == nullptr) {
                return util::err("XOpenDisplay failed");
            }
        }
        int event_base = 0;
        int error_base = 0;
        if (!XScreenSaverQueryExtension(display_, &event_base, &error_base)) {
            return util::err("XScreenSaverQueryExtension failed");
        }
        XScreenSaverInfo info{};
        if (!XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info)) {
            return util::err("XScreenSaverQueryInfo failed");
        }
        // info.idle is in milliseconds, so 90500 becomes 90; the result is clamped to fit in 32
        // bits.
        const unsigned long seconds = info.idle / 1000UL;
        return static_cast<std::uint32_t>(std::min<unsigned long>(seconds, 0xFFFFFFFFUL));
    }

  private:
    std::mutex mutex_;
    Display* display_ = nullptr;
};

}  // namespace

std::shared_ptr<IdleClock> make_x11_idle_clock() {
    return std::make_shared<X11IdleClock>();
}

}  // namespace velmor::platform::linux_x11
