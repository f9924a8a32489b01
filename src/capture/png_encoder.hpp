#pragma once
// PNG encoding in memory: colour type RGBA, 8 bits per channel, fast compression with an adaptive
// choice of row filter (Sub or Up, row by row).

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "capture/image.hpp"
#include "platform/screen_source.hpp"
#include "util/result.hpp"

namespace velmor::capture {

// Hands the encoder row y (width × 4 bytes); the pointer stays valid until the next call. A null
// pointer stops the encoding with a failure.
using RowSource = std::function<const std::uint8_t*(std::uint32_t y)>;

// How the rows handed to the encoder hold their pixels.
struct RowLayout {
    // Blue, green, red, fourth byte (as a screen copy has them) instead of red, green, blue, alpha;
    // the encoder puts the order right on the way.
    bool blue_first = false;
    // What a fourth byte of 0 means in blue-first rows.
    platform::AlphaRule alpha = platform::AlphaRule::KeepAsCopied;
};

// The PNG file's bytes, or the encoder's description of the failure. Rows are asked for once
// each, from the top.
//
// `filtered_into`, when it holds at least (width × 4 + 1) × height bytes, takes the filtered rows
// instead of a buffer of the encoder's own: row y's filtered bytes go to y × (width × 4 + 1),
// written after row y was handed over and before row y + 1 is asked for. The rows may lie in
// that memory themselves, as long as the filtered row y never reaches a row not yet handed over.
util::Result<std::vector<std::uint8_t>> encode_png(Size size, const RowSource& rows,
                                                   RowLayout layout = {},
                                                   std::span<std::uint8_t> filtered_into = {});

util::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);

// The encoder keeps its working memory (its buffers and compressor) between encodings, for the
// next one, until it has been unused for the keep time (20 s unless set otherwise).
void set_encoder_keep_time(std::chrono::milliseconds keep);
// What the encoder keeps goes now, without the caller waiting for it.
void let_go_encoder_memory();

}  // namespace velmor::capture
