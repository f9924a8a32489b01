#pragma once
// Pixelation: the image scaled down to about an eighth of its size and back up again, both times
// with nearest-neighbour sampling, so that it shows blocks of about 8 × 8 equal pixels.

#include <span>
#include <vector>

#include "capture/image.hpp"

namespace velmor::capture {

inline constexpr std::uint32_t kPixelationDivisor = 8;

// The size an image of `from` gets when scaled towards `requested` keeping its aspect ratio:
// `from` times the smaller of the two axis ratios, rounded half away from zero, at least 1.
// An equal request keeps the size.
Size fit_size(Size from, Size requested);

// Nearest-neighbour scaling to exactly `to`, one output row at a time: output position o along
// an axis of source size S and new size N takes source position floor((o + 0.5) × S / N),
// computed in single precision, clamped to the source.
class NearestRows {
  public:
    NearestRows(ImageView source, Size to);
    Size size() const { return {static_cast<std::uint32_t>(columns_.size()), to_height_}; }
    // Output row y (4 bytes per pixel); valid until the next call.
    const std::uint8_t* row(std::uint32_t y);

  private:
    ImageView source_;
    std::uint32_t to_height_;
    std::vector<std::uint32_t> columns_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t buffered_row_ = 0;
    bool buffered_ = false;
};

RgbaImage resize_nearest(ImageView image, Size to);

// Scales towards `requested` by the fitting rule (a plain copy when the size already matches).
RgbaImage scale_to_fit(ImageView image, Size requested);

// The intermediate size of the pixelation: an eighth of each side, at least 1.
Size pixelation_target(Size image);

// The pixelation of one image: the small intermediate is made at once, the full-size result row
// by row as the encoder asks for it, so that it never needs a second full-size buffer. The result
// may be a few pixels narrower or shorter than the input.
class PixelatedRows {
  public:
    explicit PixelatedRows(ImageView image);
    PixelatedRows(const PixelatedRows&) = delete;  // the row maker points into small_
    PixelatedRows& operator=(const PixelatedRows&) = delete;
    Size size() const { return up_.size(); }
    // The intermediate's pixels, for a per-pixel change (such as the byte order) that sampling
    // passes through unchanged; only before the first row is asked for.
    std::span<std::uint8_t> intermediate() { return small_.pixels; }
    const std::uint8_t* row(std::uint32_t y) { return up_.row(y); }

  private:
    RgbaImage small_;
    NearestRows up_;
};

// The whole pixelated image at once.
RgbaImage pixelate(ImageView image);

}  // namespace velmor::capture
