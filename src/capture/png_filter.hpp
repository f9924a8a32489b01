#pragma once
// PNG row filtering: each row of RGBA bytes becomes a filter type byte followed by the row's bytes
// as differences, Sub (to the pixel on the left) or Up (to the pixel above), whichever promises
// the smaller output.

#include <cstddef>
#include <cstdint>

namespace velmor::capture {

inline constexpr std::uint8_t kFilterSub = 1;
inline constexpr std::uint8_t kFilterUp = 2;

// Writes 1 + `bytes` bytes to `out`: the filter type, then the filtered row. `row` and `above`
// hold `bytes` bytes of RGBA pixels; `above` is null for the first row. Returns the filter type.
std::uint8_t filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                        std::uint8_t* out);

}  // namespace velmor::capture
