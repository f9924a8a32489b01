#pragma once
// The PNG encoder's compression: a zlib stream at the fastest level, and the CRC-32 of the
// chunks. Each build links one back end: libdeflate (deflate_libdeflate.cpp) where it is
// available, zlib (deflate_zlib.cpp) on Windows, where Debian has no libdeflate build.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmor::capture {

class ZlibCompressor {
  public:
    ZlibCompressor();
    ~ZlibCompressor();
    ZlibCompressor(const ZlibCompressor&) = delete;
    ZlibCompressor& operator=(const ZlibCompressor&) = delete;

    // False when the compressor could not get its memory.
    explicit operator bool() const;

    // The most bytes the zlib stream of `input_bytes` bytes can take.
    std::size_t bound(std::size_t input_bytes) const;

    // Compresses `input` into one zlib stream at `output`; its length, or 0 when it does not
    // fit in `output_size` bytes or memory ran out.
    std::size_t compress(const std::uint8_t* input, std::size_t input_size, std::uint8_t* output,
                         std::size_t output_size);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// CRC-32 (as PNG and zlib use it) of `size` bytes, continuing from `crc` (0 to start).
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

}  // namespace velmor::capture
