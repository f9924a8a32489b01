#include "capture/pixels.hpp"

namespace velmor::capture {

void bgrx_to_rgba(const std::uint8_t* from, std::uint8_t* to, std::size_t count,
                  platform::AlphaRule rule) {
    const bool fill_alpha = rule == platform::AlphaRule::ZeroBecomesOpaque;
    for (std::size_t i = 0; i < count; ++i, from += 4, to += 4) {
        const std::uint8_t blue = from[0];
        const std::uint8_t green = from[1];
        const std::uint8_t red = from[2];
        const std::uint8_t fourth = from[3];
        to[0] = red;
        to[1] = green;
        to[2] = blue;
        to[3] = fill_alpha && fourth == 0 ? 255 : fourth;
    }
}

void bgrx_to_rgba(std::span<std::uint8_t> pixels, platform::AlphaRule rule) {
    bgrx_to_rgba(pixels.data(), pixels.data(), pixels.size() / 4, rule);
}

}  // namespace velmor::capture
