#include "platform/windows/idle_clock.hpp"

#include <windows.h>

namespace velmor::platform::win32 {
namespace {

class Win32IdleClock final : public IdleClock {
  public:
    util::Result<std::uint32_t> idle_seconds() override {
        LASTINPUTINFO info{};
        info.cbSize = sizeof info;
        if (!GetLastInputInfo(&info)) {
            return util::err("GetLastInputInfo failed");
        }
        // The session's last input, in the tick count's milliseconds; both wrap every 49.7 days.
        return idle_seconds_from_ticks(GetTickCount(), info.dwTime);
    }
};

static_assert(sizeof(LASTINPUTINFO) == 8);

}  // namespace

std::shared_ptr<IdleClock> make_idle_clock() {
    return std::make_shared<Win32IdleClock>();
}

}  // namespace velmor::platform::win32
