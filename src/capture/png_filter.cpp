/*
 * Chooses and writes one PNG filter per row. A row equal to the one above becomes Up zeros at
 * once. Otherwise Sub is written straight into out while its cost is summed. Up replaces it only
 * at a strictly lower cost, so ties and the first row keep Sub.
 */
#include "capture/png_filter.hpp"

#include <cstring>

namespace velmor::capture {
namespace {

// How much a filtered byte costs the compressor, as PNG encoders commonly guess it: its distance
// from zero when read as a signed number.
inline std::uint32_t weight(std::uint8_t d) {
    // Examples: 0xFE weighs 2, and 0x80 weighs 128, the most any byte can weigh.
    const auto negated = static_cast<std::uint8_t>(-d);
    return d < negated ? d : negated;
}

std::uint32_t sub_into(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
    std::uint32_t cost = 0;
    // The first pixel has no left neighbour, so its bytes pass unchanged. The min covers rows
    // shorter than one pixel.
    const std::size_t first = bytes < 4 ? bytes : 4;
    for (std::size_t i = 0; i < first; ++i) {
        out[i] = row[i];
        cost += weight(row[i]);
    }
    for (std::size_t i = 4; i < bytes; ++i) {
        const auto d = static_cast<std::uint8_t>(row[i] - row[i - 4]);
        out[i] = d;
        cost += weight(d);
    }
    return cost;
}

std::uint32_t up_cost(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
    std::uint32_t cost = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        cost += weight(static_cast<std::uint8_t>(row[i] - above[i]));
    }
    return cost;
}

void up_into(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
             std::uint8_t* out) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
}

}  // namespace

std::uint8_t filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
                        std::uint8_t* out) {
    if (above != nullptr && std::memcmp(row, above, bytes) == 0) {
        out[0] = kFilterUp;  // a repeated row: all zeros
        std::memset(out + 1, 0, bytes);
        return kFilterUp;
    }
    const std::uint32_t sub = sub_into(row, bytes, out + 1);
    // up_cost only measures, so the Sub bytes already in out are overwritten only when Up wins.
    if (above != nullptr && up_cost(row, above, bytes) < sub) {
        up_into(row, above, bytes, out + 1);
        out[0] = kFilterUp;
        return kFilterUp;
    }
    out[0] = kFilterSub;
    return kFilterSub;
}

}  // namespace velmor::capture
