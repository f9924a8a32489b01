#pragma once
// Turning a screen copy (blue, green, red, fourth byte) into RGBA pixels.

#include <cstdint>
#include <span>

#include "platform/screen_source.hpp"

namespace velmor::capture {

// Writes `count` pixels of `from` to `to` with the first and third byte of each exchanged; under
// ZeroBecomesOpaque a fourth byte of 0 also becomes 255. `from` and `to` may be the same.
void bgrx_to_rgba(const std::uint8_t* from, std::uint8_t* to, std::size_t count,
                  platform::AlphaRule rule);

// The same, in place.
void bgrx_to_rgba(std::span<std::uint8_t> pixels, platform::AlphaRule rule);

}  // namespace velmor::capture
