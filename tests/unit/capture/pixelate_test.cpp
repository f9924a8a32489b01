/*
 * Checks pixelate, fit_size and resize_nearest on images whose pixels hold their own coordinates,
 * so every output pixel can be traced to the source pixel it was copied from. Worked monitor sizes
 * fix both the intermediate size, from pixelation_target through fit_size, and the final size. The
 * 1366 × 768 result is checked block by block: each 8 × 8 block is one copied source pixel from
 * the columns and rows it covers. resize_nearest is checked one axis at a time, including a
 * single-precision rounding case, and fit_size's rounding is checked on its own.
 */
#include "capture/pixelate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace velmor::capture {
namespace {

// Each pixel names its own position: x in red and green, y in blue and alpha.
RgbaImage coordinate_image(std::uint32_t width, std::uint32_t height) {
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::uint8_t* p = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x, p += 4) {
            // Red and green hold x's low and high bytes, blue and alpha hold y's, so coordinates
            // up to 65535 survive. For example, x = 1365 is stored as 85, 5.
            p[0] = static_cast<std::uint8_t>(x & 0xFF);
            p[1] = static_cast<std::uint8_t>(x >> 8);
            p[2] = static_cast<std::uint8_t>(y & 0xFF);
            p[3] = static_cast<std::uint8_t>(y >> 8);
        }
    }
    return image;
}

struct Position {
    std::uint32_t x;
    std::uint32_t y;
};

Position source_of(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    // Reassembles the two 16-bit values. For example, bytes 85 and 5 give 85 + 5 × 256 = 1365.
    return {p[0] + (std::uint32_t{p[1]} << 8), p[2] + (std::uint32_t{p[3]} << 8)};
}

TEST(Pixelate, WorkedSizes) {
    struct Case {
        Size monitor;
        Size intermediate;
        Size result;
    };
    // Each case: monitor size, the size pixelation_target and fit_size shrink it to, and the size
    // pixelate returns. For example, 1366 × 768 goes to 170 × 96 and back to 1360 × 768, eight
    // times each side.
    const Case cases[] = {
        {{1920, 1080}, {240, 135}, {1920, 1080}},
        {{1366, 768}, {170, 96}, {1360, 768}},
        {{1600, 900}, {199, 112}, {1599, 900}},
        {{1440, 900}, {179, 112}, {1438, 900}},
        {{1680, 1050}, {210, 131}, {1680, 1048}},
        {{5, 3}, {1, 1}, {3, 3}},
        {{1, 1}, {1, 1}, {1, 1}},
    };
    // 5 × 3 comes back as 3 × 3: the result follows the 1 × 1 intermediate's aspect ratio, not the
    // monitor's.
    for (const auto& c : cases) {
        const auto label = std::to_string(c.monitor.width) + "x" + std::to_string(c.monitor.height);
        const Size intermediate = fit_size(c.monitor, pixelation_target(c.monitor));
        EXPECT_EQ(intermediate.width, c.intermediate.width) << label;
        EXPECT_EQ(intermediate.height, c.intermediate.height) << label;
        const RgbaImage result =
            pixelate(coordinate_image(c.monitor.width, c.monitor.height).view());
        EXPECT_EQ(result.width, c.result.width) << label;
        EXPECT_EQ(result.height, c.result.height) << label;
        // Ties the buffer to the reported size, so a result cannot claim a size its pixels do not
        // fill.
        EXPECT_EQ(result.pixels.size(), std::size_t{result.width} * result.height * 4) << label;
    }
}

TEST(Pixelate, Blocks1366x768AreEightByEightCopiesOfTheirSourceCell) {
    const RgbaImage source = coordinate_image(1366, 768);
    const RgbaImage out = pixelate(source.view());
    ASSERT_EQ(out.width, 1360U);
    ASSERT_EQ(out.height, 768U);
    // 170 × 96 blocks, because 1360 / 170 = 768 / 96 = 8 output pixels per block side.
    for (std::uint32_t by = 0; by < out.height / 8; ++by) {
        for (std::uint32_t bx = 0; bx < out.width / 8; ++bx) {
            // The block's top-left pixel. Every other pixel in the block must match it byte for
            // byte.
            const std::uint8_t* first =
                out.pixels.data() + (std::size_t{by * 8} * out.width + bx * 8) * 4;
            for (std::uint32_t y = 0; y < 8; ++y) {
                for (std::uint32_t x = 0; x < 8; ++x) {
                    const std::uint8_t* p =
                        out.pixels.data() + (std::size_t{by * 8 + y} * out.width + bx * 8 + x) * 4;
                    ASSERT_EQ(std::memcmp(p, first, 4), 0)
                        << "block " << bx << "," << by << " pixel " << x << "," << y;
                }
            }
            // Block bx stands for the source columns [bx × 1366/170, (bx + 1) × 1366/170).
            const Position from = source_of(out, bx * 8, by * 8);
            // The upper bound is rounded up. For bx = 0 it is (1366 + 169) / 170 = 9, so source
            // columns 0 to 8 are allowed, since 1366 / 170 ≈ 8.04.
            EXPECT_GE(from.x, bx * 1366 / 170) << bx;
            EXPECT_LT(from.x, ((bx + 1) * 1366 + 169) / 170) << bx;
            // Rows go from 768 to 96, exactly 8 per block, so these bounds need no rounding.
            EXPECT_GE(from.y, by * 8) << by;
            EXPECT_LT(from.y, by * 8 + 8) << by;
        }
    }
}

TEST(ResizeNearest, SourcePositionsAlongOneAxis) {
    struct Case {
        std::uint32_t source;
        std::uint32_t target;
        std::vector<std::uint32_t> positions;
    };
    // Positions follow pixel centres. For 3 → 2, (0.5) × 3/2 = 0.75 gives 0 and (1.5) × 3/2 = 2.25
    // gives 2. For 2 → 5 the centres map to 0.2, 0.6, 1.0, 1.4 and 1.8.
    const Case cases[] = {
        {3, 2, {0, 2}},
        {2, 5, {0, 0, 1, 1, 1}},
        {5, 1, {2}},
        {1, 3, {0, 0, 0}},
        // (20 + 0.5) × 2/41 is exactly 1, but in single precision just below: source 0.
        {2, 41,
         [] {
             // Outputs 0 to 20 read source 0 and outputs 21 to 40 read source 1. Output 21 gives
             // 21.5 × 2/41 ≈ 1.05.
             std::vector<std::uint32_t> p(41, 1);
             std::fill(p.begin(), p.begin() + 21, 0U);
             return p;
         }()},
    };
    for (const auto& c : cases) {
        // The same positions are expected along a row and down a column, so both axes must use one
        // rule.
        const RgbaImage row = resize_nearest(coordinate_image(c.source, 1).view(), {c.target, 1});
        const RgbaImage column =
            resize_nearest(coordinate_image(1, c.source).view(), {1, c.target});
        ASSERT_EQ(row.width, c.target);
        ASSERT_EQ(column.height, c.target);
        for (std::uint32_t o = 0; o < c.target; ++o) {
            EXPECT_EQ(source_of(row, o, 0).x, c.positions[o])
                << c.source << "->" << c.target << " at " << o;
            EXPECT_EQ(source_of(column, 0, o).y, c.positions[o])
                << c.source << "->" << c.target << " at " << o;
        }
    }
}

TEST(FitSize, KeepsTheAspectRatioAndRoundsHalvesUp) {
    struct Case {
        Size from;
        Size requested;
        Size expected;
    };
    // The {170, 96} case is height-limited: 768 / 96 = 8 is below 1366 / 170 ≈ 8.04, so the width
    // becomes 170 × 8 = 1360.
    const Case cases[] = {
        {{10, 10}, {10, 10}, {10, 10}},
        {{10, 5}, {4, 4}, {4, 2}},
        {{5, 3}, {1, 1}, {1, 1}},    // 0.6 rounds to 1
        {{3, 1}, {1, 1}, {1, 1}},    // 1/3 would round to 0: at least 1
        {{4, 5}, {2, 100}, {2, 3}},  // 2.5 rounds away from zero
        {{170, 96}, {1366, 768}, {1360, 768}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_size(c.from, c.requested), c.expected)
            << c.from.width << "x" << c.from.height << " towards " << c.requested.width << "x"
            << c.requested.height;
    }
}

}  // namespace
}  // namespace velmor::capture
