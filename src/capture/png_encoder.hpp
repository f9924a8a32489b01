#pragma once
// PNG encoding in memory: colour type RGBA, 8 bits per channel, fast compression with an adaptive
// choice of row filter.

#include <cstdint>
#include <vector>

#include "capture/image.hpp"
#include "util/result.hpp"

namespace velmor::capture {

// The PNG file's bytes, or the encoder's description of the failure.
util::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

}  // namespace velmor::capture
