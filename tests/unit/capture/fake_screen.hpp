#pragma once
// A screen in memory: a listed set of monitors over a desktop picture, with failures on demand.

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/screen_source.hpp"

namespace velmor::capture::testing {

struct FakeScreen final : platform::ScreenSource {
    // The desktop: pixel (x, y) is blue = x, green = y, red = 7, fourth byte 0.
    std::vector<platform::MonitorInfo> listed;
    std::optional<std::string> open_error;
    std::optional<std::string> list_error;
    std::optional<std::string> copy_error;
    bool throw_inside = false;
    platform::AlphaRule alpha = platform::AlphaRule::ZeroBecomesOpaque;

    std::atomic<int> opened{0};
    std::mutex mutex;
    std::vector<platform::MonitorInfo> copied;  // the rectangles asked for

    util::Result<std::unique_ptr<platform::ScreenSession>> open() override {
        ++opened;
        if (throw_inside) {
            throw std::runtime_error("screen went away");
        }
        if (open_error) {
            return util::err(*open_error);
        }
        return std::unique_ptr<platform::ScreenSession>(std::make_unique<Session>(*this));
    }

    struct Session final : platform::ScreenSession {
        explicit Session(FakeScreen& s) : screen(s) {}
        util::Result<std::vector<platform::MonitorInfo>> monitors() override {
            if (screen.list_error) {
                return util::err(*screen.list_error);
            }
            return screen.listed;
        }
        util::Result<platform::ScreenCopy> copy(const platform::MonitorInfo& area) override {
            {
                std::lock_guard lock(screen.mutex);
                screen.copied.push_back(area);
            }
            if (screen.copy_error) {
                return util::err(*screen.copy_error);
            }
            std::vector<std::uint8_t> bgrx;
            for (std::uint32_t y = 0; y < area.height; ++y) {
                for (std::uint32_t x = 0; x < area.width; ++x) {
                    bgrx.insert(bgrx.end(),
                                {static_cast<std::uint8_t>(area.x + static_cast<int>(x)),
                                 static_cast<std::uint8_t>(area.y + static_cast<int>(y)), 7, 0});
                }
            }
            return platform::ScreenCopy{
                area.width, area.height, platform::PixelBuffer(std::move(bgrx)), screen.alpha, {}};
        }
        FakeScreen& screen;
    };
};

}  // namespace velmor::capture::testing
