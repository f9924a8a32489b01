#include "platform/linux/x11_error_trap.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace velmor::platform::linux_x11 {
namespace {

struct Recorded {
    std::optional<std::string> first_error;
};

std::mutex& trap_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by trap_mutex().
std::unordered_map<Display*, Recorded>& watched() {
    static std::unordered_map<Display*, Recorded> displays;
    return displays;
}
XErrorHandler previous_handler = nullptr;

std::string error_text(Display* display, const XErrorEvent& event) {
    char buffer[256] = {};
    XGetErrorText(display, event.error_code, buffer, sizeof buffer);
    return buffer;
}

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler chain = nullptr;
    {
        std::lock_guard lock(trap_mutex());
        if (!watched().contains(display)) {
            chain = previous_handler;
        }
    }
    if (chain != nullptr) {
        return chain(display, event);
    }
    // Worded outside the lock: XGetErrorText may talk to Xlib again.
    std::string text = error_text(display, *event);
    std::lock_guard lock(trap_mutex());
    auto it = watched().find(display);
    if (it != watched().end() && !it->second.first_error) {
        it->second.first_error = std::move(text);
    }
    return 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    std::lock_guard lock(trap_mutex());
    watched()[display_] = Recorded{};
    // Someone (a toolkit) may have put its own handler in since the last capture: keep chaining
    // to whatever was there.
    const XErrorHandler before = XSetErrorHandler(on_x_error);
    if (before != on_x_error) {
        previous_handler = before;
    }
}

ErrorTrap::~ErrorTrap() {
    std::lock_guard lock(trap_mutex());
    watched().erase(display_);
}

std::optional<std::string> ErrorTrap::sync_and_take() {
    XSync(display_, False);
    std::lock_guard lock(trap_mutex());
    auto& slot = watched()[display_];
    return std::exchange(slot.first_error, std::nullopt);
}

}  // namespace velmor::platform::linux_x11
