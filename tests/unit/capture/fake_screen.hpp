#pragma once
// A screen in memory: a listed set of monitors over a desktop picture, with failures on demand.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen_source.hpp"

namespace velmor::capture::testing {

struct FakeScreen final : platform::ScreenSource {
    // The desktop: pixel (x, y) is blue = x, green = y, red = 7, fourth byte 0.
    std::vector<platform::MonitorInfo> listed;
    std::optional<std::string> open_error;
    std::optional<std::string> list_error;
    std::optional<std::string> copy_error;
    bool throw_inside = false;
    // Rows arrive only when the pipeline waits for them; until then the buffer holds 0xEE bytes.
    bool gated = false;
    std::optional<std::uint32_t> gate_fails_from;  // waiting for more rows than this fails
    platform::AlphaRule alpha = platform::AlphaRule::ZeroBecomesOpaque;
    // Room the copy offers before its pixels (0xEE bytes at first), and the last copy's memory
    // (the room, then the pixels), kept here after the capture let go of it.
    std::size_t spare_before = 0;
    std::shared_ptr<std::vector<std::uint8_t>> last_memory;

    std::chrono::milliseconds open_delay{0};  // how long opening the screen takes
    std::atomic<int> opened{0};
    std::atomic<int> open_now{0};   // sessions open at this moment
    std::atomic<int> most_open{0};  // the most that were ever open at once
    std::mutex mutex;
    std::vector<platform::MonitorInfo> copied;  // the rectangles asked for

    // What the source was told about keeping its memory between captures.
    std::optional<std::chrono::milliseconds> keep_time;
    std::atomic<int> let_go_calls{0};
    void set_keep_time(std::chrono::milliseconds keep) override { keep_time = keep; }
    void let_go_kept() override { ++let_go_calls; }

    util::Result<std::unique_ptr<platform::ScreenSession>> open() override {
        ++opened;
        std::this_thread::sleep_for(open_delay);
        if (throw_inside) {
            throw std::runtime_error("screen went away");
        }
        if (open_error) {
            return util::err(*open_error);
        }
        return std::unique_ptr<platform::ScreenSession>(std::make_unique<Session>(*this));
    }

    struct Session final : platform::ScreenSession {
        explicit Session(FakeScreen& s) : screen(s) {
            const int now = ++screen.open_now;
            int most = screen.most_open.load();
            while (now > most && !screen.most_open.compare_exchange_weak(most, now)) {
            }
        }
        ~Session() override { --screen.open_now; }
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
            const std::size_t spare = screen.spare_before;
            auto truth = std::make_shared<std::vector<std::uint8_t>>(std::move(bgrx));
            auto shown = std::make_shared<std::vector<std::uint8_t>>(spare + truth->size(), 0xEE);
            screen.last_memory = shown;
            platform::ScreenCopy out{
                area.width,
                area.height,
                platform::PixelBuffer(shown->data() + spare, truth->size(), shown),
                screen.alpha,
                {}};
            out.spare_before = spare;
            if (!screen.gated) {
                std::copy(truth->begin(), truth->end(), shown->begin() + spare);
                return out;
            }
            const std::size_t row_bytes = std::size_t{area.width} * 4;
            auto arrived = std::make_shared<std::uint32_t>(0);
            out.rows_ready = [truth, shown, row_bytes, spare, arrived,
                              limit = screen.gate_fails_from,
                              height = area.height](std::uint32_t rows) -> util::Status {
                if (limit && rows > *limit) {
                    return util::err("BadAlloc (insufficient resources for operation)");
                }
                rows = std::min(rows, height);
                for (; *arrived < rows; ++*arrived) {
                    std::copy_n(truth->begin() + *arrived * row_bytes, row_bytes,
                                shown->begin() + spare + *arrived * row_bytes);
                }
                return util::ok_status();
            };
            return out;
        }
        FakeScreen& screen;
    };
};

}  // namespace velmor::capture::testing
