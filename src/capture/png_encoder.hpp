#pragma once
// PNG encoding in memory: colour type RGBA, 8 bits per channel, fast compression with an adaptive
// choice of row filter (Sub or Up, row by row).

#include <cstdint>
#include <functional>
#include <vector>

#include "capture/image.hpp"
#include "platform/screen_source.hpp"
#include "util/result.hpp"

namespace velmor::capture {

// Hands the encoder row y (width × 4 bytes); the pointer stays valid until the next call. A null
// pointer stops the encoding with a failure.
using RowSource = std::function<const std::uint8_t*(std::uint32_t y)>;

// How the rows handed to the encoder hold their pixels.
struct RowLayout {
    // Blue, green, red, fourth byte (as a screen copy has them) instead of red, green, blue, alpha;
    // the encoder puts the order right on the way.
    bool blue_first = false;
    // What a fourth byte of 0 means in blue-first rows.
    platform::AlphaRule alpha = platform::AlphaRule::KeepAsCopied;
};

// The PNG file's bytes, or the encoder's description of the failure. Rows are asked for once
// each, from the top.
util::Result<std::vector<std::uint8_t>> encode_png(Size size, const RowSource& rows,
                                                   RowLayout layout = {});

util::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

}  // namespace velmor::capture
