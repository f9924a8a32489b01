#include <gtest/gtest.h>

#include <random>

#include "capture/base64.hpp"
#include "capture/pixels.hpp"
#include "capture/png_encoder.hpp"
#include "platform/windows_rules.hpp"
#include "png_decode.hpp"

namespace velmor::capture {
namespace {

using testing::decode_base64;
using testing::decode_png;

RgbaImage random_image(std::uint32_t width, std::uint32_t height, unsigned seed) {
    std::mt19937 random(seed);
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (auto& byte : image.pixels) {
        byte = static_cast<std::uint8_t>(random());
    }
    return image;
}

TEST(EncodePng, DecodesBackToExactlyThePixels) {
    // Random bytes give every filter and every alpha value something to do; the flat image and
    // the single pixel are the small and the very compressible ends.
    RgbaImage flat{64, 40, {}};
    for (std::size_t i = 0; i < std::size_t{64} * 40; ++i) {
        flat.pixels.insert(flat.pixels.end(), {10, 200, 30, 255});
    }
    const RgbaImage images[] = {random_image(37, 23, 1), random_image(1, 1, 2), flat};
    for (const auto& image : images) {
        auto png = encode_png(image);
        ASSERT_TRUE(png.ok()) << png.error();
        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        ASSERT_GE(png->size(), 8U);
        EXPECT_TRUE(std::equal(signature, signature + 8, png->begin()));
        auto decoded = decode_png(*png);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->bit_depth, 8);
        EXPECT_EQ(decoded->color_type, 6);  // RGBA
        EXPECT_EQ(decoded->image.width, image.width);
        EXPECT_EQ(decoded->image.height, image.height);
        EXPECT_EQ(decoded->image.pixels, image.pixels);
    }
}

TEST(EncodePng, BufferThatDoesNotMatchTheSizeIsRefused) {
    RgbaImage image = random_image(4, 4, 3);
    image.pixels.pop_back();
    auto png = encode_png(image);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error(), "PNG encoding failed: the pixel buffer does not match the image size");
}

TEST(EncodePng, LibpngRefusalIsReportedWithItsText) {
    // libpng refuses an image without rows.
    auto png = encode_png(RgbaImage{0, 0, {}});
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error().rfind("PNG encoding failed: ", 0), 0U) << png.error();
    EXPECT_GT(png.error().size(), std::string("PNG encoding failed: ").size());
}

TEST(Base64, StandardAlphabetPaddedOneLine) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},  // the standard alphabet's last two letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
    }
    // Long input stays on one line, four characters per three bytes rounded up.
    const RgbaImage noise = random_image(100, 10, 4);
    const std::string text = base64_encode(noise.pixels);
    EXPECT_EQ(text.size(), (noise.pixels.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(decode_base64(text), noise.pixels);
}

TEST(PixelOrder, SwapsBlueAndRedAndAppliesTheAlphaRule) {
    // Pixels as copied: blue, green, red, fourth byte.
    const std::vector<std::uint8_t> copied = {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255};
    struct Case {
        std::uint32_t build;
        std::vector<std::uint8_t> expected;
    };
    const std::vector<std::uint8_t> opaque = {3, 2, 1, 255, 6, 5, 4, 128, 9, 8, 7, 255};
    const std::vector<std::uint8_t> kept = {3, 2, 1, 0, 6, 5, 4, 128, 9, 8, 7, 255};
    const Case cases[] = {
        {0, opaque},  // build missing or unreadable
        {7601, opaque}, {9199, opaque}, {9200, kept}, {19045, kept},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> pixels = copied;
        bgrx_to_rgba(pixels, platform::windows_rules::alpha_rule_for_build(c.build));
        EXPECT_EQ(pixels, c.expected) << "build " << c.build;
    }
}

}  // namespace
}  // namespace velmor::capture
