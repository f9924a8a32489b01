/*
 * Converts blue-first pixels to RGBA by exchanging the first and third byte of each pixel, and can
 * turn a fourth byte of 0 into 255. The span form runs the pointer form in place over whole
 * pixels.
 */
#include "capture/pixels.hpp"

#include <bit>
#include <cstring>

namespace velmor::capture {

void bgrx_to_rgba(const std::uint8_t* from, std::uint8_t* to, std::size_t count,
                  platform::AlphaRule rule) {
    // opaque is the alpha to OR in: the top byte of a little-endian word, or nothing under the
    // other rule.
    const std::uint32_t opaque = rule == platform::AlphaRule::ZeroBecomesOpaque ? 0xFF000000U : 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Whole pixels as 32-bit words, which the compiler turns into vector code: blue is the
        // low byte, red the third.
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t p = 0;
            // Each pixel is read whole before it is written, so `to` may equal `from`.
            std::memcpy(&p, from + i * 4, 4);
            // Example: bytes 11 22 33 00 read as 0x00332211 become 0x00112233, that is bytes 33 22
            // 11 00.
            std::uint32_t q = (p & 0xFF00FF00U) | ((p >> 16) & 0xFFU) | ((p & 0xFFU) << 16);
            q |= (q & 0xFF000000U) == 0 ? opaque : 0;
            std::memcpy(to + i * 4, &q, 4);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, from += 4, to += 4) {
            const std::uint8_t blue = from[0];
            const std::uint8_t red = from[2];
            const std::uint8_t fourth = from[3];
            to[0] = red;
            to[1] = from[1];
            to[2] = blue;
            to[3] = opaque != 0 && fourth == 0 ? 255 : fourth;
        }
    }
}

void bgrx_to_rgba(std::span<std::uint8_t> pixels, platform::AlphaRule rule) {
    // size / 4 drops a trailing partial pixel.
    bgrx_to_rgba(pixels.data(), pixels.data(), pixels.size() / 4, rule);
}

}  // namespace velmor::capture
