#pragma once
// Turning a screen copy (blue, green, red, fourth byte) into RGBA pixels.

#include <cstdint>
#include <span>

#include "platform/screen_source.hpp"

namespace velmor::capture {

// Exchanges the first and third byte of every 4-byte pixel; under ZeroBecomesOpaque a fourth byte
// of 0 also becomes 255.
void bgrx_to_rgba(std::span<std::uint8_t> pixels, platform::AlphaRule rule);

}  // namespace velmor::capture
