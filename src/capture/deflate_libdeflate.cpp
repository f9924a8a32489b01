/*
 * Implements the compressor and CRC declared in deflate.hpp on libdeflate. The constructor
 * allocates one compressor at kLevel and the destructor frees it. Every call passes straight
 * through to that compressor, so one compressor serves each stream the object makes.
 */
#include "capture/deflate.hpp"

#include <new>

#include <libdeflate.h>

namespace velmor::capture {
namespace {

// libdeflate's fastest level: smaller files than zlib's fastest, in about half the time.
constexpr int kLevel = 1;

}  // namespace

struct ZlibCompressor::State {
    libdeflate_compressor* compressor = nullptr;
};

// nothrow new leaves state_ null instead of throwing, and operator bool then reports false.
ZlibCompressor::ZlibCompressor() : state_(new (std::nothrow) State) {
    if (!state_) {
        return;
    }
    // A null result also leaves the object false, and bound and compress need a true object.
    state_->compressor = libdeflate_alloc_compressor(kLevel);
}

ZlibCompressor::~ZlibCompressor() {
    if (state_ && state_->compressor != nullptr) {
        libdeflate_free_compressor(state_->compressor);
    }
}

ZlibCompressor::operator bool() const {
    return state_ && state_->compressor != nullptr;
}

std::size_t ZlibCompressor::bound(std::size_t input_bytes) const {
    return libdeflate_zlib_compress_bound(state_->compressor, input_bytes);
}

std::size_t ZlibCompressor::compress(const std::uint8_t* input, std::size_t input_size,
                                     std::uint8_t* output, std::size_t output_size) {
    return libdeflate_zlib_compress(state_->compressor, input, input_size, output, output_size);
}

std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

}  // namespace velmor::capture
