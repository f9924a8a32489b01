/*
 * Checks PNG encoding and base64 by round trips: images are built here, encoded, then decoded with
 * the separate decoders from png_decode.hpp and compared byte for byte. Two encode_png entry
 * points are exercised. One takes an RgbaImage. The other takes a size, a callback that returns
 * row y's pointer, a RowLayout and optionally memory to filter into. filter_row's choice between
 * Sub and Up, base64_encode's alphabet and padding, and bgrx_to_rgba under the build-dependent
 * alpha rule are checked against worked cases. Seeded mt19937 generators make each run's pixels
 * the same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "capture/base64.hpp"
#include "capture/pixels.hpp"
#include "capture/png_encoder.hpp"
#include "capture/png_filter.hpp"
#include "platform/windows_rules.hpp"
#include "png_decode.hpp"

namespace velmor::capture {
namespace {

using testing::decode_base64;
using testing::decode_png;

// Fills every byte, alpha included, from a generator seeded with seed, so one seed always gives
// one image. The buffer size width × height × 4 is computed in size_t so it cannot wrap in 32
// bits.
RgbaImage random_image(std::uint32_t width, std::uint32_t height, unsigned seed) {
    std::mt19937 random(seed);
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (auto& byte : image.pixels) {
        // Keeping only the low byte of each 32-bit draw gives values over the whole 0 to 255
        // range.
        byte = static_cast<std::uint8_t>(random());
    }
    return image;
}

TEST(EncodePng, DecodesBackToExactlyThePixels) {
    // Random bytes give every filter and every alpha value something to do; the flat image and
    // the single pixel are the small and the very compressible ends.
    RgbaImage flat{64, 40, {}};
    // 64 × 40 = 2560 pixels appended four bytes at a time, ending at exactly 10240 bytes, the size
    // the encoder checks the buffer against.
    for (std::size_t i = 0; i < std::size_t{64} * 40; ++i) {
        flat.pixels.insert(flat.pixels.end(), {10, 200, 30, 255});
    }
    const RgbaImage images[] = {random_image(37, 23, 1), random_image(1, 1, 2), flat};
    for (const auto& image : images) {
        auto png = encode_png(image);
        ASSERT_TRUE(png.ok()) << png.error();
        // The eight bytes every PNG file begins with. They are checked before decoding, so a wrong
        // header fails here and not inside the decoder.
        const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        ASSERT_GE(png->size(), 8U);
        EXPECT_TRUE(std::equal(signature, signature + 8, png->begin()));
        auto decoded = decode_png(*png);
        ASSERT_TRUE(decoded.has_value());
        // decode_png reads these two straight from the header bytes, so they check what the
        // encoder wrote and not what the decoder converted to.
        EXPECT_EQ(decoded->bit_depth, 8);
        EXPECT_EQ(decoded->color_type, 6);  // RGBA
        EXPECT_EQ(decoded->image.width, image.width);
        EXPECT_EQ(decoded->image.height, image.height);
        EXPECT_EQ(decoded->image.pixels, image.pixels);
    }
}

// Rows of every kind the filters treat differently: noise, a row repeated, a row close to the one
// above, a flat row, a smooth gradient. Blue, green, red and a fourth byte that is 0 now and then.
std::vector<std::uint8_t> mixed_bgrx(std::uint32_t width, std::uint32_t height, unsigned seed) {
    std::mt19937 random(seed);
    const std::size_t row_bytes = std::size_t{width} * 4;
    std::vector<std::uint8_t> pixels(row_bytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + y * row_bytes;
        const std::uint8_t* above = y > 0 ? row - row_bytes : nullptr;
        // The first row has nothing above it, so it is always noise. Later rows pick one of five
        // kinds, each with chance 1/5.
        switch (above == nullptr ? 0 : random() % 5) {
            case 0:
                for (std::size_t i = 0; i < row_bytes; ++i) {
                    // About one byte in three is 0, so some fourth bytes are 0 and
                    // ZeroBecomesOpaque has pixels to change.
                    row[i] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
                }
                break;
            case 1:
                std::copy_n(above, row_bytes, row);
                break;
            case 2:
                for (std::size_t i = 0; i < row_bytes; ++i) {
                    // Adds 0, 1 or 2 to each byte above, wrapping at 256, so an Up filter sees
                    // small differences.
                    row[i] = static_cast<std::uint8_t>(above[i] + random() % 3);
                }
                break;
            case 3:
                std::fill_n(row, row_bytes, static_cast<std::uint8_t>(random()));
                break;
            default:
                for (std::size_t i = 0; i < row_bytes; ++i) {
                    // Byte i of row y is i / 4 + y, wrapped to a byte. For example, i = 9 and y =
                    // 2 give 4: four equal bytes per pixel and a step of 1 from pixel to pixel.
                    row[i] = static_cast<std::uint8_t>(i / 4 + y);
                }
        }
    }
    return pixels;
}

TEST(EncodePng, ScreenOrderRowsDecodeToTheSwappedPixels) {
    // The encoder swaps blue and red and applies the alpha rule on its way through the rows; the
    // decoded file must hold exactly what the swap, done here byte by byte, gives.
    const platform::AlphaRule rules[] = {platform::AlphaRule::ZeroBecomesOpaque,
                                         platform::AlphaRule::KeepAsCopied};
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
        {1, 1}, {1, 9}, {7, 3}, {37, 41}, {1366, 12}};
    // Incremented before each image, so each of the 2 × 5 rule and size pairs gets its own
    // picture, seeds 11 to 20.
    unsigned seed = 10;
    for (const auto rule : rules) {
        for (const auto& [width, height] : sizes) {
            const auto bgrx = mixed_bgrx(width, height, ++seed);
            std::vector<std::uint8_t> expected(bgrx.size());
            for (std::size_t i = 0; i < bgrx.size(); i += 4) {
                const bool opaque = rule == platform::AlphaRule::ZeroBecomesOpaque;
                // Red comes from byte 2 and blue from byte 0. For example, B G R X = 1 2 3 0
                // becomes 3 2 1 and then 255 under ZeroBecomesOpaque, or 0 under KeepAsCopied.
                expected[i] = bgrx[i + 2];
                expected[i + 1] = bgrx[i + 1];
                expected[i + 2] = bgrx[i];
                expected[i + 3] = opaque && bgrx[i + 3] == 0 ? 255 : bgrx[i + 3];
            }
            const std::size_t row_bytes = std::size_t{width} * 4;
            // Row y starts y × width × 4 bytes into bgrx. The product is widened to size_t before
            // multiplying. No memory is passed, unlike the in-place test below.
            auto png = encode_png(
                {width, height},
                [&](std::uint32_t y) { return bgrx.data() + std::size_t{y} * row_bytes; },
                RowLayout{true, rule});
            ASSERT_TRUE(png.ok()) << png.error();
            auto decoded = decode_png(*png);
            ASSERT_TRUE(decoded.has_value()) << width << "x" << height;
            EXPECT_EQ(decoded->color_type, 6);
            ASSERT_EQ(decoded->image.width, width);
            ASSERT_EQ(decoded->image.height, height);
            EXPECT_EQ(decoded->image.pixels, expected) << width << "x" << height;
        }
    }
}

TEST(EncodePng, RowsFilteredOverThemselvesGiveTheSameFile) {
    // The rows lie in the memory that takes the filtered rows, `height` bytes after its start:
    // filtered row y ends where row y + 1 begins, so each row is read before it is overwritten.
    // Repeated rows (Up) and varied ones (Sub) both go through.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 9}, {7, 3}, {37, 41}};
    unsigned seed = 40;
    for (const auto& [width, height] : sizes) {
        const auto bgrx = mixed_bgrx(width, height, ++seed);
        const std::size_t row_bytes = std::size_t{width} * 4;
        const RowLayout layout{true, platform::AlphaRule::ZeroBecomesOpaque};
        auto aside = encode_png(
            {width, height},
            [&](std::uint32_t y) { return bgrx.data() + std::size_t{y} * row_bytes; }, layout);
        // height bytes of 0xEE and then the rows, (row_bytes + 1) × height in all. That is one
        // filter byte per row more than the rows: for 7 × 3, 3 + 84 = 87 = 29 × 3.
        std::vector<std::uint8_t> memory(height, 0xEE);
        memory.insert(memory.end(), bgrx.begin(), bgrx.end());
        // Filtered row y ends at (y + 1) × (row_bytes + 1), which is never past height + (y + 1) ×
        // row_bytes, where source row y + 1 starts, because y + 1 ≤ height.
        const std::uint8_t* rows = memory.data() + height;
        auto in_place = encode_png(
            {width, height}, [&](std::uint32_t y) { return rows + std::size_t{y} * row_bytes; },
            layout, memory);
        ASSERT_TRUE(aside.ok() && in_place.ok());
        // Filtering into the rows' own memory must give the same bytes as the encoding made with
        // no memory passed.
        EXPECT_EQ(*in_place, *aside) << width << "x" << height;
        // The memory now holds the filtered rows: each row's filter type, then its bytes.
        for (std::uint32_t y = 0; y < height; ++y) {
            // Filtered row y starts at y × (row_bytes + 1): its type byte, then row_bytes filtered
            // bytes.
            const std::uint8_t type = memory[y * (row_bytes + 1)];
            EXPECT_TRUE(type == kFilterSub || type == kFilterUp) << y;
        }
    }
}

TEST(EncodePng, MemoryTooSmallForTheFilteredRowsIsLeftAlone) {
    const std::uint32_t width = 5;
    const std::uint32_t height = 4;
    const RgbaImage image = random_image(width, height, 77);
    const ImageView view = image.view();
    auto expected = encode_png(image);
    // One byte short of (5 × 4 + 1) × 4 = 84. The encoder must still give the same file and leave
    // all 83 bytes at 0xEE.
    std::vector<std::uint8_t> small((width * 4 + 1) * height - 1, 0xEE);
    auto png = encode_png(
        image.size(), [&](std::uint32_t y) { return view.row(y); }, {}, small);
    ASSERT_TRUE(expected.ok() && png.ok());
    EXPECT_EQ(*png, *expected);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

TEST(EncodePng, RowsThatFailToArriveEndTheEncoding) {
    const auto bgrx = mixed_bgrx(5, 6, 3);
    auto png = encode_png({5, 6}, [&](std::uint32_t y) -> const std::uint8_t* {
        // Rows 0 to 3 arrive, each 5 × 4 = 20 bytes after the last. Rows 4 and 5 come back null,
        // and the encoding must end with the error instead of a file.
        return y < 4 ? bgrx.data() + std::size_t{y} * 20 : nullptr;
    });
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error(), "PNG encoding failed: the image rows could not be read");
}

TEST(FilterRow, PicksUpForRowsLikeTheOneAboveAndSubOtherwise) {
    std::vector<std::uint8_t> noise(64);
    std::mt19937 random(5);
    for (auto& byte : noise) {
        byte = static_cast<std::uint8_t>(random());
    }
    std::vector<std::uint8_t> near_noise = noise;
    for (auto& byte : near_noise) {
        // Each byte is one above the byte in noise, wrapping 255 to 0. Up leaves residues that are
        // all 1, while Sub leaves noise.
        byte = static_cast<std::uint8_t>(byte + 1);
    }
    std::vector<std::uint8_t> flat(64, 90);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* row;
        const std::vector<std::uint8_t>* above;
        std::uint8_t filter;
    };
    // A flat row under noise is expected Sub: its Sub residues are 90 for the first four bytes and
    // 0 after, while Up would leave noise.
    const Case cases[] = {
        {"first row", &noise, nullptr, kFilterSub},
        {"repeated row", &noise, &noise, kFilterUp},
        {"row close to the one above", &near_noise, &noise, kFilterUp},
        {"flat row under noise", &flat, &noise, kFilterSub},
    };
    for (const auto& c : cases) {
        // One type byte plus 64 filtered bytes. The 0xEE fill shows any byte left unwritten.
        std::vector<std::uint8_t> out(65, 0xEE);
        const auto* above = c.above != nullptr ? c.above->data() : nullptr;
        EXPECT_EQ(filter_row(c.row->data(), above, 64, out.data()), c.filter) << c.name;
        EXPECT_EQ(out[0], c.filter) << c.name;
        // Undoing the filter gives the row back.
        for (std::size_t i = 0; i < 64; ++i) {
            // Undoing the filter: Up adds the byte above, and Sub adds the byte four back, one
            // pixel of four bytes, or 0 within the first pixel. The sum wraps mod 256 like the
            // filter's subtraction.
            const std::uint8_t base = c.filter == kFilterUp ? (*c.above)[i]
                                      : i >= 4              ? (*c.row)[i - 4]
                                                            : 0;
            ASSERT_EQ(static_cast<std::uint8_t>(out[i + 1] + base), (*c.row)[i])
                << c.name << " byte " << i;
        }
    }
}

TEST(EncodePng, BufferThatDoesNotMatchTheSizeIsRefused) {
    RgbaImage image = random_image(4, 4, 3);
    // Leaves 63 bytes where 4 × 4 × 4 = 64 are expected.
    image.pixels.pop_back();
    auto png = encode_png(image);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error(), "PNG encoding failed: the pixel buffer does not match the image size");
}

TEST(EncodePng, ImageWithoutPixelsIsRefused) {
    // A zero in either dimension is refused, with the empty buffer matching the size so only the
    // no-pixels rule is hit.
    for (const Size size : {Size{0, 0}, Size{0, 5}, Size{5, 0}}) {
        auto png = encode_png(RgbaImage{size.width, size.height, {}});
        ASSERT_FALSE(png.ok());
        EXPECT_EQ(png.error(), "PNG encoding failed: the image has no pixels");
    }
}

TEST(Base64, StandardAlphabetPaddedOneLine) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // Empty input gives empty text; one or two leftover bytes are padded with two or one '='.
    const Case cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},  // the standard alphabet's last two letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        // The second argument is put at both ends of the text, here a double quote as around a
        // JSON string.
        EXPECT_EQ(base64_encode(c.bytes, "\""), "\"" + c.text + "\"");
    }
    // Long input stays on one line, four characters per three bytes rounded up.
    const RgbaImage noise = random_image(100, 10, 4);
    const std::string text = base64_encode(noise.pixels);
    // 100 × 10 × 4 = 4000 bytes: (4000 + 2) / 3 = 1334 groups, giving 5336 characters, with the
    // last group padded.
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
    // The expected results: build 0 and builds below 9200 give ZeroBecomesOpaque, which turns only
    // the first pixel's alpha of 0 into 255. Builds 9200 and above keep it. Alphas 128 and 255
    // pass through either way.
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
