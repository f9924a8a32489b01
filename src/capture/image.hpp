#pragma once
// Images in memory: width × height pixels of 4 bytes (red, green, blue, alpha), rows from top to
// bottom without padding.

#include <cstdint>
#include <vector>

namespace velmor::capture {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// Pixels someone else owns.
struct ImageView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* data = nullptr;

    Size size() const { return {width, height}; }
    const std::uint8_t* row(std::uint32_t y) const {
        return data + static_cast<std::size_t>(y) * width * 4;
    }
};

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    Size size() const { return {width, height}; }
    ImageView view() const { return {width, height, pixels.data()}; }
};

}  // namespace velmor::capture
