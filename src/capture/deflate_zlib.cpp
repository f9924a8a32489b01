/*
 * Implements deflate.hpp on zlib. The constructor initialises one z_stream at the fastest level
 * and the destructor ends it. Each compress call resets that stream, so its tables serve every
 * encoding the object makes. compress feeds input and output through zlib's 32-bit counters in
 * pieces of at most kPiece, and returns the stream's length once zlib reports its end.
 */
#include "capture/deflate.hpp"

#include <new>

#include <zlib.h>

#include <algorithm>

namespace velmor::capture {
namespace {

constexpr int kLevel = Z_BEST_SPEED;
// zlib counts in `uInt` (32 bits): larger inputs and outputs go in pieces of at most this.
constexpr std::size_t kPiece = std::size_t{1} << 30;

}  // namespace

struct ZlibCompressor::State {
    z_stream stream{};
    bool ready = false;
};

ZlibCompressor::ZlibCompressor() : state_(new (std::nothrow) State) {
    if (!state_) {
        return;
    }
    state_->ready = deflateInit(&state_->stream, kLevel) == Z_OK;
}

ZlibCompressor::~ZlibCompressor() {
    if (state_ && state_->ready) {
        deflateEnd(&state_->stream);
    }
}

ZlibCompressor::operator bool() const {
    return state_ && state_->ready;
}

// Example for 1000 input bytes: 1000 + 125 + 16 + 5 + 6 = 1152.
std::size_t ZlibCompressor::bound(std::size_t input_bytes) const {
    // deflateBound's bound for any settings, in std::size_t (its `uLong` has 32 bits on
    // Windows), plus the zlib header and Adler-32 trailer.
    return input_bytes + ((input_bytes + 7) >> 3) + ((input_bytes + 63) >> 6) + 5 + 6;
}

std::size_t ZlibCompressor::compress(const std::uint8_t* input, std::size_t input_size,
                                     std::uint8_t* output, std::size_t output_size) {
    z_stream& stream = state_->stream;
    // The reset drops what the previous call left behind, so each call writes a complete stream
    // with its own header.
    if (!*this || deflateReset(&stream) != Z_OK) {
        return 0;
    }
    std::size_t in_left = input_size;
    std::size_t out_left = output_size;
    stream.next_in = const_cast<Bytef*>(input);
    stream.next_out = output;
    // Each pass refills whichever counter zlib has used up. Z_FINISH is asked for only once the
    // last input piece is loaded.
    for (;;) {
        if (stream.avail_in == 0) {
            stream.avail_in = static_cast<uInt>(std::min(in_left, kPiece));
            in_left -= stream.avail_in;
        }
        if (stream.avail_out == 0) {
            stream.avail_out = static_cast<uInt>(std::min(out_left, kPiece));
            out_left -= stream.avail_out;
        }
        const int status = deflate(&stream, in_left == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            // next_out has advanced across all output pieces, so the distance is the whole length.
            return static_cast<std::size_t>(stream.next_out - output);
        }
        // Z_BUF_ERROR only means no progress was possible this pass, which a refill can cure.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            return 0;
        }
        if (stream.avail_out == 0 && out_left == 0) {
            return 0;  // does not fit
        }
    }
}

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

}  // namespace velmor::capture
