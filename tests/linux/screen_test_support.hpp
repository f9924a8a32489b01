#pragma once
// What the screen capture tests share: a fixture that needs the X server named by DISPLAY, a
// capture decoded back to pixels, and one pixel of a decoded picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "capture/capture.hpp"
#include "platform/screen_source.hpp"
#include "png_decode.hpp"

namespace velmor::testing {

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << +p.r << "," << +p.g << "," << +p.b << "," << +p.a << ")";
}

inline Rgba pixel(const capture::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// One capture of the primary monitor on `screen`, decoded back to pixels; empty on failure
// (reported as a test failure).
inline capture::RgbaImage capture_decoded(platform::ScreenSource& screen, bool blur) {
    auto text = capture::capture_primary_monitor(screen, blur);
    EXPECT_TRUE(text.ok()) << text.error();
    if (!text.ok()) {
        return {};
    }
    auto decoded = capture::testing::decode_capture(*text);
    EXPECT_TRUE(decoded.has_value());
    return decoded ? decoded->image : capture::RgbaImage{};
}

// A fixture for tests on the X server named by DISPLAY (run them under tests/linux/with-desktop).
template <typename Base = ::testing::Test>
class OnXServer : public Base {
  protected:
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server"; }
};

}  // namespace velmor::testing
