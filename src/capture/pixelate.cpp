#include "capture/pixelate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmor::capture {
namespace {

std::uint32_t scaled_side(std::uint32_t side, double ratio) {
    // std::round rounds halves away from zero.
    const double scaled = std::round(static_cast<double>(side) * ratio);
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
}

// Source index for each output index along one axis.
std::vector<std::uint32_t> sample_positions(std::uint32_t source, std::uint32_t target) {
    std::vector<std::uint32_t> positions(target);
    const float step = static_cast<float>(source) / static_cast<float>(target);
    for (std::uint32_t o = 0; o < target; ++o) {
        const float at = std::floor((static_cast<float>(o) + 0.5f) * step);
        const auto index = at < 0.0f ? 0U : static_cast<std::uint32_t>(at);
        positions[o] = std::min(index, source - 1);
    }
    return positions;
}

}  // namespace

Size fit_size(Size from, Size requested) {
    if (from == requested) {
        return from;
    }
    const double ratio = std::min(static_cast<double>(requested.width) / from.width,
                                  static_cast<double>(requested.height) / from.height);
    return {scaled_side(from.width, ratio), scaled_side(from.height, ratio)};
}

RgbaImage resize_nearest(const RgbaImage& image, Size to) {
    RgbaImage out{to.width, to.height, {}};
    out.pixels.resize(static_cast<std::size_t>(to.width) * to.height * 4);
    if (image.width == 0 || image.height == 0 || out.pixels.empty()) {
        return out;
    }
    const auto columns = sample_positions(image.width, to.width);
    const auto rows = sample_positions(image.height, to.height);
    const std::size_t source_stride = static_cast<std::size_t>(image.width) * 4;
    std::uint8_t* target = out.pixels.data();
    const std::uint8_t* previous_row = nullptr;
    std::uint32_t previous_source_row = 0;
    for (std::uint32_t y = 0; y < to.height; ++y) {
        const std::size_t row_bytes = static_cast<std::size_t>(to.width) * 4;
        if (previous_row != nullptr && rows[y] == previous_source_row) {
            std::memcpy(target, previous_row, row_bytes);  // same source row as the last one
        } else {
            const std::uint8_t* source = image.pixels.data() + rows[y] * source_stride;
            for (std::uint32_t x = 0; x < to.width; ++x) {
                std::memcpy(target + x * 4, source + columns[x] * 4, 4);
            }
        }
        previous_row = target;
        previous_source_row = rows[y];
        target += row_bytes;
    }
    return out;
}

RgbaImage scale_to_fit(const RgbaImage& image, Size requested) {
    const Size to = fit_size(image.size(), requested);
    if (to == image.size()) {
        return image;
    }
    return resize_nearest(image, to);
}

Size pixelation_target(Size image) {
    return {std::max<std::uint32_t>(1, image.width / kPixelationDivisor),
            std::max<std::uint32_t>(1, image.height / kPixelationDivisor)};
}

RgbaImage pixelate(const RgbaImage& image) {
    const RgbaImage small = scale_to_fit(image, pixelation_target(image.size()));
    return scale_to_fit(small, image.size());
}

}  // namespace velmor::capture
