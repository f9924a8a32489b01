#pragma once
// Pixelation: the image scaled down to about an eighth of its size and back up again, both times
// with nearest-neighbour sampling, so that it shows blocks of about 8 × 8 equal pixels.

#include "capture/image.hpp"

namespace velmor::capture {

inline constexpr std::uint32_t kPixelationDivisor = 8;

// The size an image of `from` gets when scaled towards `requested` keeping its aspect ratio:
// `from` times the smaller of the two axis ratios, rounded half away from zero, at least 1.
// An equal request keeps the size.
Size fit_size(Size from, Size requested);

// Nearest-neighbour scaling to exactly `to`: output position o along an axis of source size S
// and new size N takes source position floor((o + 0.5) × S / N), in single precision, clamped.
RgbaImage resize_nearest(const RgbaImage& image, Size to);

// Scales towards `requested` by the fitting rule (a plain copy when the size already matches).
RgbaImage scale_to_fit(const RgbaImage& image, Size requested);

// The intermediate size of the pixelation: an eighth of each side, at least 1.
Size pixelation_target(Size image);

// Down to the pixelation target and back towards the image's size; the result may be a few
// pixels narrower or shorter than the input.
RgbaImage pixelate(const RgbaImage& image);

}  // namespace velmor::capture
