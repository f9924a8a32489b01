#pragma once
// An image in memory: width × height pixels of 4 bytes (red, green, blue, alpha), rows from top
// to bottom without padding.

#include <cstdint>
#include <vector>

namespace velmor::capture {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    Size size() const { return {width, height}; }
};

}  // namespace velmor::capture
