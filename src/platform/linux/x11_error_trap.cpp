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
        // Another handler that chains to the one before it can lead back here (we put ours in
        // again after it replaced ours): the error has been passed on once, which is enough.
        thread_local bool passing_on = false;
        if (passing_on) {
            return 0;
        }
        passing_on = true;
        const int result = chain(display, event);
        passing_on = false;
        return result;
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
