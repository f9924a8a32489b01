// The X screen source keeps a capture's connection and shared-memory segment for the next capture
// and closes them once idle; what it keeps must never show in a later picture.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "platform/linux/x11_screen_source.hpp"
#include "screen_test_support.hpp"
#include "x_test_window.hpp"

namespace velmor {
namespace {

using capture::RgbaImage;
using platform::linux_x11::CopyMethod;
using platform::linux_x11::make_x11_screen_source;
using testing::ColourWindow;
using testing::ExtraMonitor;
using testing::pixel;
using testing::Rgba;
using testing::x_client_count;
using namespace std::chrono_literals;

RgbaImage capture_with(platform::ScreenSource& screen) {
    return testing::capture_decoded(screen, false);
}

// Waits up to ten seconds for the server to have `count` clients.
bool clients_become(int count) {
    for (int i = 0; i < 200 && x_client_count() != count; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return x_client_count() == count;
}

using ScreenConnection = testing::OnXServer<>;

TEST_F(ScreenConnection, SharedMemoryAndGetImageGiveTheSamePicture) {
    ColourWindow a(10, 10, 300, 200, 0x3366CC);
    ColourWindow b(200, 150, 333, 177, 0xE01020);
    ColourWindow c(0, 500, 1, 1, 0x000000);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    auto shared = make_x11_screen_source(CopyMethod::Auto);
    const RgbaImage first = capture_with(*shared);
    const RgbaImage again = capture_with(*shared);  // on the kept connection and segment
    const RgbaImage plain = capture_with(*make_x11_screen_source(CopyMethod::GetImage));
    ASSERT_GT(plain.width, 0U);
    EXPECT_EQ(first.width, plain.width);
    EXPECT_EQ(first.height, plain.height);
    EXPECT_TRUE(first.pixels == plain.pixels);
    EXPECT_TRUE(again.pixels == plain.pixels);
    // Pixelated too: the rows are filtered in the segment once the small image is made.
    const RgbaImage blurred = testing::capture_decoded(*shared, true);
    const RgbaImage plain_blurred =
        testing::capture_decoded(*make_x11_screen_source(CopyMethod::GetImage), true);
    ASSERT_GT(plain_blurred.width, 0U);
    EXPECT_TRUE(blurred.pixels == plain_blurred.pixels);
    // And a sharp one after that on the same segment, which now holds filtered rows.
    EXPECT_TRUE(capture_with(*shared).pixels == plain.pixels);
}

TEST_F(ScreenConnection, KeptConnectionSeesTheScreenAndMonitorsOfNow) {
    for (const auto method : {CopyMethod::Auto, CopyMethod::GetImage}) {
        auto screen = make_x11_screen_source(method, 10s);
        {
            ColourWindow blue(40, 30, 20, 20, 0x2040F0);
            ASSERT_TRUE(blue.ok());
            EXPECT_EQ(pixel(capture_with(*screen), 45, 35), (Rgba{0x20, 0x40, 0xF0, 255}));
        }
        {
            ColourWindow green(40, 30, 20, 20, 0x10E020);
            ASSERT_TRUE(green.ok());
            EXPECT_EQ(pixel(capture_with(*screen), 45, 35), (Rgba{0x10, 0xE0, 0x20, 255}));
        }
        {
            // Another size: the kept segment is too small and must be replaced.
            ExtraMonitor laptop("laptop", "1366/300x768/170+20+10", true);
            ASSERT_TRUE(laptop.ok());
            ColourWindow red(20 + 1300, 10 + 700, 66, 68, 0xE01020);
            ASSERT_TRUE(red.ok());
            const RgbaImage image = capture_with(*screen);
            ASSERT_EQ(image.width, 1366U);
            ASSERT_EQ(image.height, 768U);
            EXPECT_EQ(pixel(image, 1365, 767), (Rgba{0xE0, 0x10, 0x20, 255}));
        }
        const RgbaImage whole = capture_with(*screen);
        const auto size = testing::screen_size();
        EXPECT_EQ(whole.width, size.width);
        EXPECT_EQ(whole.height, size.height);
    }
}

TEST_F(ScreenConnection, ConnectionIsKeptBetweenCapturesAndClosedWhenIdle) {
    const int before = x_client_count();
    ASSERT_GT(before, 0);
    auto screen = make_x11_screen_source(CopyMethod::Auto, 2s);
    auto captured = [&] { return capture::capture_primary_monitor(*screen, false).ok(); };
    ASSERT_TRUE(captured());
    EXPECT_EQ(x_client_count(), before + 1);  // kept for the next capture
    ASSERT_TRUE(captured());
    EXPECT_EQ(x_client_count(), before + 1);  // the same one again
    EXPECT_TRUE(clients_become(before));      // closed once idle

    // Used again after that: a new connection, kept and closed the same way.
    ASSERT_TRUE(captured());
    EXPECT_EQ(x_client_count(), before + 1);
    EXPECT_TRUE(clients_become(before));

    // A source that goes away closes what it kept at once.
    auto short_lived = make_x11_screen_source(CopyMethod::Auto, 60s);
    ASSERT_TRUE(capture::capture_primary_monitor(*short_lived, false).ok());
    EXPECT_EQ(x_client_count(), before + 1);
    short_lived.reset();
    EXPECT_EQ(x_client_count(), before);
}

TEST_F(ScreenConnection, KeepTimeSetLaterHoldsAndLettingGoClosesAtOnce) {
    const int before = x_client_count();
    ASSERT_GT(before, 0);
    auto screen = make_x11_screen_source(CopyMethod::Auto, 1s);
    screen->set_keep_time(60s);
    ASSERT_TRUE(capture::capture_primary_monitor(*screen, false).ok());
    std::this_thread::sleep_for(2500ms);  // past the keep time the source was made with
    EXPECT_EQ(x_client_count(), before + 1);
    screen->let_go_kept();
    EXPECT_TRUE(clients_become(before));
    // The next capture's connection waits again.
    ASSERT_TRUE(capture::capture_primary_monitor(*screen, false).ok());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(x_client_count(), before + 1);
}

TEST_F(ScreenConnection, CapturesAtTheSameTimeEachGetTheirOwnPicture) {
    ColourWindow marker(70, 60, 10, 10, 0xE01020);
    ASSERT_TRUE(marker.ok());
    const int before = x_client_count();
    auto screen = make_x11_screen_source(CopyMethod::Auto, 10s);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::future<RgbaImage>> captures;
        for (int i = 0; i < 4; ++i) {
            captures.push_back(
                std::async(std::launch::async, [&] { return capture_with(*screen); }));
        }
        for (auto& f : captures) {
            const RgbaImage image = f.get();
            ASSERT_GT(image.width, 80U);
            EXPECT_EQ(pixel(image, 75, 65), (Rgba{0xE0, 0x10, 0x20, 255}));
        }
        // One connection waits for the next capture; the others are closed.
        EXPECT_EQ(x_client_count(), before + 1);
    }
}

TEST_F(ScreenConnection, FailedCaptureDoesNotSpoilTheNextOnTheSameSource) {
    auto screen = make_x11_screen_source(CopyMethod::Auto, 10s);
    ASSERT_FALSE(capture_with(*screen).pixels.empty());
    {
        ExtraMonitor off("off", "500/100x500/100+1800+900", true);
        ASSERT_TRUE(off.ok());
        auto text = capture::capture_primary_monitor(*screen, false);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), "BadMatch (invalid parameter attributes)");
    }
    ColourWindow marker(5, 5, 10, 10, 0x10E020);
    ASSERT_TRUE(marker.ok());
    EXPECT_EQ(pixel(capture_with(*screen), 9, 9), (Rgba{0x10, 0xE0, 0x20, 255}));
}

}  // namespace
}  // namespace velmor
