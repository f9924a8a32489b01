#include "capture/capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_screen.hpp"
#include "png_decode.hpp"

namespace velmor::capture {
namespace {

using platform::MonitorInfo;
using testing::decode_capture;
using testing::FakeScreen;

TEST(CapturePrimaryMonitor, ChoosesTheFirstPrimaryElseTheFirstListed) {
    struct Case {
        const char* name;
        std::vector<MonitorInfo> monitors;
        std::size_t expected;
    };
    const MonitorInfo a{0, 0, 4, 3, false};
    const MonitorInfo b{4, 0, 5, 2, false};
    const MonitorInfo c{9, 1, 2, 2, false};
    auto primary = [](MonitorInfo m) {
        m.primary = true;
        return m;
    };
    const Case cases[] = {
        {"one, not primary", {a}, 0},
        {"none primary", {a, b, c}, 0},
        {"primary second", {a, primary(b), c}, 1},
        {"two flagged: the first of them", {a, primary(b), primary(c)}, 1},
    };
    for (const auto& k : cases) {
        FakeScreen screen;
        screen.listed = k.monitors;
        auto text = capture_primary_monitor(screen, false);
        ASSERT_TRUE(text.ok()) << k.name << ": " << text.error();
        ASSERT_EQ(screen.copied.size(), 1U) << k.name;
        const MonitorInfo& want = k.monitors[k.expected];
        EXPECT_EQ(screen.copied[0].x, want.x) << k.name;
        EXPECT_EQ(screen.copied[0].y, want.y) << k.name;
        auto decoded = decode_capture(*text);
        ASSERT_TRUE(decoded.has_value()) << k.name;
        EXPECT_EQ(decoded->image.width, want.width) << k.name;
        EXPECT_EQ(decoded->image.height, want.height) << k.name;
        // Top-left pixel: red 7, green = the monitor's y, blue = its x, made opaque.
        const std::vector<std::uint8_t> first(decoded->image.pixels.begin(),
                                              decoded->image.pixels.begin() + 4);
        EXPECT_EQ(first, (std::vector<std::uint8_t>{7, static_cast<std::uint8_t>(want.y),
                                                    static_cast<std::uint8_t>(want.x), 255}))
            << k.name;
    }
}

TEST(CapturePrimaryMonitor, FailuresEndTheCaptureWithTheirText) {
    struct Case {
        const char* name;
        void (*setup)(FakeScreen&);
        const char* error;
        bool copies;
    };
    const Case cases[] = {
        {"no monitor listed", [](FakeScreen& s) { s.listed.clear(); }, "No display found", false},
        {"screen cannot be opened", [](FakeScreen& s) { s.open_error = "No display found"; },
         "No display found", false},
        {"listing fails",
         [](FakeScreen& s) { s.list_error = "BadImplementation (server does not implement)"; },
         "BadImplementation (server does not implement)", false},
        {"copy fails", [](FakeScreen& s) { s.copy_error = "BadMatch (invalid parameter)"; },
         "BadMatch (invalid parameter)", true},
    };
    for (const auto& k : cases) {
        FakeScreen screen;
        screen.listed = {{0, 0, 3, 3, true}};
        k.setup(screen);
        auto text = capture_primary_monitor(screen, true);
        ASSERT_FALSE(text.ok()) << k.name;
        EXPECT_EQ(text.error(), k.error) << k.name;
        EXPECT_EQ(screen.copied.size(), k.copies ? 1U : 0U) << k.name;
    }
}

TEST(CapturePrimaryMonitor, BlurPixelatesAndAlphaRuleOfTheSourceHolds) {
    for (const auto& [rule, alpha] : {std::pair{platform::AlphaRule::KeepAsCopied, 0},
                                      std::pair{platform::AlphaRule::ZeroBecomesOpaque, 255}}) {
        for (const bool blur : {false, true}) {
            FakeScreen screen;
            screen.listed = {{0, 0, 16, 8, true}};
            screen.alpha = rule;
            auto text = capture_primary_monitor(screen, blur);
            ASSERT_TRUE(text.ok()) << text.error();
            auto decoded = decode_capture(*text);
            ASSERT_TRUE(decoded.has_value());
            ASSERT_EQ(decoded->image.width, 16U);
            ASSERT_EQ(decoded->image.height, 8U);
            // With blur 16 × 8 goes down to 2 × 1 and back: two blocks of 8 × 8, each one source
            // pixel, at floor((o + 0.5) × 8): columns 4 and 12, row 4.
            const auto& p = decoded->image.pixels;
            for (std::uint32_t y = 0; y < 8; ++y) {
                for (std::uint32_t x = 0; x < 16; ++x) {
                    const std::size_t at = (std::size_t{y} * 16 + x) * 4;
                    const std::uint32_t source_x = blur ? (x < 8 ? 4 : 12) : x;
                    const std::uint32_t source_y = blur ? 4 : y;
                    ASSERT_EQ(p[at], 7) << x << "," << y;
                    ASSERT_EQ(p[at + 1], source_y) << x << "," << y;
                    ASSERT_EQ(p[at + 2], source_x) << x << "," << y;
                    ASSERT_EQ(p[at + 3], alpha) << x << "," << y;
                }
            }
        }
    }
}

TEST(CapturePrimaryMonitor, RowsStillArrivingAreWaitedForBeforeTheyAreRead) {
    for (const bool blur : {false, true}) {
        FakeScreen plain;
        plain.listed = {{3, 2, 20, 17, true}};
        FakeScreen gated;
        gated.listed = plain.listed;
        gated.gated = true;
        auto expected = capture_primary_monitor(plain, blur);
        auto text = capture_primary_monitor(gated, blur);
        ASSERT_TRUE(expected.ok() && text.ok());
        // A row read before it arrived would carry the 0xEE filler into the image.
        EXPECT_EQ(*text, *expected) << "blur " << blur;
    }
}

TEST(CapturePrimaryMonitor, RowsFilteredInTheCopysOwnMemoryGiveTheSameImage) {
    // A copy with a byte of room per row before its pixels takes the filtered rows itself. A
    // filtered row that reached into a row not yet read (or not yet arrived, which then lands on
    // top of it) would change the image.
    const MonitorInfo sizes[] = {{0, 0, 20, 17, true}, {0, 0, 1, 9, true}, {0, 0, 9, 1, true}};
    for (const auto& monitor : sizes) {
        for (const bool gated : {false, true}) {
            for (const bool blur : {false, true}) {
                FakeScreen plain;
                plain.listed = {monitor};
                FakeScreen roomy;
                roomy.listed = {monitor};
                roomy.gated = gated;
                roomy.spare_before = monitor.height;  // the least that serves
                auto expected = capture_primary_monitor(plain, blur);
                auto text = capture_primary_monitor(roomy, blur);
                ASSERT_TRUE(expected.ok() && text.ok());
                EXPECT_EQ(*text, *expected) << monitor.width << "x" << monitor.height << " gated "
                                            << gated << " blur " << blur;
                // The room was written: row 0's filter type (Sub or Up) is its first byte.
                ASSERT_TRUE(roomy.last_memory);
                const std::uint8_t first = roomy.last_memory->front();
                EXPECT_TRUE(first == 1 || first == 2) << int{first};
            }
        }
    }
}

TEST(CapturePrimaryMonitor, CopyWithTooLittleRoomIsNotWrittenTo) {
    for (const bool blur : {false, true}) {
        FakeScreen plain;
        plain.listed = {{0, 0, 12, 10, true}};
        FakeScreen tight;
        tight.listed = plain.listed;
        tight.spare_before = 9;  // a byte short
        auto expected = capture_primary_monitor(plain, blur);
        auto text = capture_primary_monitor(tight, blur);
        ASSERT_TRUE(expected.ok() && text.ok());
        EXPECT_EQ(*text, *expected);
        ASSERT_TRUE(tight.last_memory);
        EXPECT_TRUE(std::all_of(tight.last_memory->begin(), tight.last_memory->begin() + 9,
                                [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST(CapturePrimaryMonitor, CopyFailingPartWayEndsTheCaptureWithItsText) {
    for (const bool blur : {false, true}) {
        FakeScreen screen;
        screen.listed = {{0, 0, 20, 17, true}};
        screen.gated = true;
        screen.gate_fails_from = 9;
        auto text = capture_primary_monitor(screen, blur);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), "BadAlloc (insufficient resources for operation)");
    }
}

}  // namespace
}  // namespace velmor::capture
