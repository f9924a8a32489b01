/*
 * Implements nearest-neighbour scaling and pixelation. fit_size picks a size that keeps the aspect
 * ratio. sample_positions maps each output column and row to a source index. NearestRows uses
 * those maps to build one output row at a time in a buffer it reuses. pixelate shrinks the image
 * to pixelation_target through scale_to_fit, then scales the small image back up row by row. A
 * fitted size equal to the source becomes a plain copy.
 */
#include "capture/pixelate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmor::capture {
namespace {

std::uint32_t scaled_side(std::uint32_t side, double ratio) {
    // std::round rounds halves away from zero.
    const double scaled = std::round(static_cast<double>(side) * ratio);
    // The max keeps a side of at least 1: side 3 at ratio 0.1 rounds to 0 and becomes 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
}

// Source index for each output index along one axis.
std::vector<std::uint32_t> sample_positions(std::uint32_t source, std::uint32_t target) {
    std::vector<std::uint32_t> positions(target);
    // Without this guard, source - 1 below would wrap.
    if (source == 0) {
        return positions;
    }
    const float step = static_cast<float>(source) / static_cast<float>(target);
    for (std::uint32_t o = 0; o < target; ++o) {
        // Example with source 10 and target 4, step 2.5: outputs take source 1, 3, 6 and 8.
        const float at = std::floor((static_cast<float>(o) + 0.5f) * step);
        const auto index = at < 0.0f ? 0U : static_cast<std::uint32_t>(at);
        // The clamp holds the index below source when float rounding pushes it to the end.
        positions[o] = std::min(index, source - 1);
    }
    return positions;
}

}  // namespace

Size fit_size(Size from, Size requested) {
    if (from == requested) {
        return from;
    }
    // Example: from 1000×700 towards 125×87, the smaller ratio is 87/700, which gives 124×87.
    // Fitting back to 1000×700 then gives 998×700.
    const double ratio = std::min(static_cast<double>(requested.width) / from.width,
                                  static_cast<double>(requested.height) / from.height);
    return {scaled_side(from.width, ratio), scaled_side(from.height, ratio)};
}

NearestRows::NearestRows(ImageView source, Size to)
    : source_(source),
      to_height_(to.height),
      columns_(sample_positions(source.width, to.width)),
      rows_(sample_positions(source.height, to.height)),
      buffer_(static_cast<std::size_t>(to.width) * 4) {}

const std::uint8_t* NearestRows::row(std::uint32_t y) {
    const std::uint32_t from = rows_[y];
    // buffered_ tells source row 0 apart from no row buffered yet.
    if (buffered_ && buffered_row_ == from) {
        return buffer_.data();  // neighbouring output rows often share their source row
    }
    const std::uint8_t* source = source_.row(from);
    std::uint8_t* out = buffer_.data();
    for (const std::uint32_t column : columns_) {
        std::memcpy(out, source + static_cast<std::size_t>(column) * 4, 4);
        out += 4;
    }
    buffered_ = true;
    buffered_row_ = from;
    return buffer_.data();
}

RgbaImage resize_nearest(ImageView image, Size to) {
    RgbaImage out{to.width, to.height, {}};
    out.pixels.resize(static_cast<std::size_t>(to.width) * to.height * 4);
    // A zero-sized source or target leaves the output empty or zero-filled, with no sampling.
    if (image.width == 0 || image.height == 0 || out.pixels.empty()) {
        return out;
    }
    NearestRows rows(image, to);
    const std::size_t row_bytes = static_cast<std::size_t>(to.width) * 4;
    for (std::uint32_t y = 0; y < to.height; ++y) {
        std::memcpy(out.pixels.data() + y * row_bytes, rows.row(y), row_bytes);
    }
    return out;
}

RgbaImage scale_to_fit(ImageView image, Size requested) {
    const Size to = fit_size(image.size(), requested);
    if (to == image.size()) {
        const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 4;
        return RgbaImage{image.width, image.height, {image.data, image.data + bytes}};
    }
    return resize_nearest(image, to);
}

Size pixelation_target(Size image) {
    // Example: 1000×700 gives 125×87.
    return {std::max<std::uint32_t>(1, image.width / kPixelationDivisor),
            std::max<std::uint32_t>(1, image.height / kPixelationDivisor)};
}

// Scaling back up with the same sampling as a copy would give when the fitted size equals the
// small image's own: sampling at equal sizes picks every pixel once, in order.
PixelatedRows::PixelatedRows(ImageView image)
    : small_(scale_to_fit(image, pixelation_target(image.size()))),
      up_(small_.view(), fit_size(small_.size(), image.size())) {}

RgbaImage pixelate(ImageView image) {
    PixelatedRows rows(image);
    const Size size = rows.size();
    RgbaImage out{size.width, size.height, {}};
    const std::size_t row_bytes = static_cast<std::size_t>(size.width) * 4;
    out.pixels.resize(row_bytes * size.height);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::memcpy(out.pixels.data() + y * row_bytes, rows.row(y), row_bytes);
    }
    return out;
}

}  // namespace velmor::capture
