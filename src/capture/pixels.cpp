#include "capture/pixels.hpp"

#include <utility>

namespace velmor::capture {

void bgrx_to_rgba(std::span<std::uint8_t> pixels, platform::AlphaRule rule) {
    const bool fill_alpha = rule == platform::AlphaRule::ZeroBecomesOpaque;
    const std::size_t count = pixels.size() / 4;
    std::uint8_t* p = pixels.data();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        std::swap(p[0], p[2]);
        if (fill_alpha && p[3] == 0) {
            p[3] = 255;
        }
    }
}

}  // namespace velmor::capture
