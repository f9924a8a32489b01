#include "capture/png_encoder.hpp"

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "capture/deflate.hpp"
#include "capture/pixels.hpp"
#include "capture/png_filter.hpp"
#include "util/idle_park.hpp"

namespace velmor::capture {
namespace {

// Chunks may hold up to 2^31 - 1 bytes; the image data is split into chunks of at most this.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

util::Result<std::vector<std::uint8_t>> failure(const std::string& what) {
    return util::err("PNG encoding failed: " + what);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::uint8_t bytes[] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Length, type, data and the CRC over type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
               std::size_t length) {
    put_u32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (length > 0) {
        out.insert(out.end(), data, data + length);
    }
    put_u32(out, crc32(0, out.data() + start, length + 4));
}

// Uninitialised memory of its own mapping: pages the filter or the compressor never touch are
// never made resident, and all of it goes back to the system when the buffer goes (memory from
// the heap could stay with the process after the first capture).
class Buffer {
  public:
    Buffer() = default;
    explicit Buffer(std::size_t bytes) : bytes_(bytes) {
#if defined(__unix__)
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
#else
        data_ = new (std::nothrow) std::uint8_t[bytes];
#endif
    }
    ~Buffer() {
        reset();
    }
    Buffer(Buffer&& other) noexcept
        : bytes_(std::exchange(other.bytes_, 0)), data_(std::exchange(other.data_, nullptr)) {}
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            reset();
            bytes_ = std::exchange(other.bytes_, 0);
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }

    explicit operator bool() const {
        return data_ != nullptr;
    }
    std::uint8_t* get() const {
        return data_;
    }
    std::size_t size() const {
        return data_ != nullptr ? bytes_ : 0;
    }
    void reset() {
        if (data_ != nullptr) {
#if defined(__unix__)
            munmap(data_, bytes_);
#else
            delete[] data_;
#endif
            data_ = nullptr;
        }
    }

  private:
    std::size_t bytes_ = 0;
    std::uint8_t* data_ = nullptr;
};

// The working memory of an encoding: the two large buffers and the compressor's tables. They wait
// for the next capture for a while: mapping fresh pages and touching them for the first time
// costs more than the encoding itself on some machines. The filtered buffer is made only when
// the caller has no memory of its own for the filtered rows.
struct EncodeBuffers {
    Buffer filtered;
    Buffer compressed;
    std::unique_ptr<ZlibCompressor> compressor;
};

constexpr std::chrono::seconds kKeepBuffers{20};

util::IdlePark<EncodeBuffers>& buffer_park() {
    static util::IdlePark<EncodeBuffers> park(kKeepBuffers);
    return park;
}

// A buffer of at least `bytes`: the kept one when it is large enough, else a new one.
Buffer& at_least(Buffer& kept, std::size_t bytes) {
    if (kept.size() < bytes) {
        kept.reset();
        kept = Buffer(bytes);
    }
    return kept;
}

}  // namespace

util::Result<std::vector<std::uint8_t>> encode_png(Size size, const RowSource& rows,
                                                   RowLayout layout,
                                                   std::span<std::uint8_t> filtered_into) {
    if (size.width == 0 || size.height == 0) {
        return failure("the image has no pixels");
    }
    constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (size.width > kMaxSide / 4 || size.height > kMaxSide) {
        return failure("the image is too large");
    }
    const std::size_t row_bytes = std::size_t{size.width} * 4;
    const std::size_t stride = row_bytes + 1;
    const std::size_t filtered_bytes = stride * size.height;
    EncodeBuffers buffers = buffer_park().take().value_or(EncodeBuffers{});
    std::uint8_t* filtered = nullptr;
    if (filtered_into.size() >= filtered_bytes) {
        filtered = filtered_into.data();
        buffers.filtered.reset();  // kept only for encodings that need one
    } else {
        filtered = at_least(buffers.filtered, filtered_bytes).get();
        if (filtered == nullptr) {
            return failure("out of memory");
        }
    }
    try {
        // The filters look at the unfiltered row above: two row buffers take turns.
        std::vector<std::uint8_t> current(row_bytes);
        std::vector<std::uint8_t> above(row_bytes);
        for (std::uint32_t y = 0; y < size.height; ++y) {
            const std::uint8_t* row = rows(y);
            if (row == nullptr) {
                return failure("the image rows could not be read");
            }
            if (layout.blue_first) {
                bgrx_to_rgba(row, current.data(), size.width, layout.alpha);
            } else {
                std::memcpy(current.data(), row, row_bytes);
            }
            filter_row(current.data(), y == 0 ? nullptr : above.data(), row_bytes,
                       filtered + y * stride);
            current.swap(above);
        }
    } catch (const std::bad_alloc&) {
        return failure("out of memory");
    }

    Buffer& compressed = buffers.compressed;
    std::size_t length = 0;
    {
        if (!buffers.compressor) {
            buffers.compressor.reset(new (std::nothrow) ZlibCompressor);
        }
        ZlibCompressor* compressor = buffers.compressor.get();
        if (compressor == nullptr || !*compressor) {
            return failure("out of memory");
        }
        const std::size_t bound = compressor->bound(filtered_bytes);
        if (!at_least(compressed, bound)) {
            return failure("out of memory");
        }
        length = compressor->compress(filtered, filtered_bytes, compressed.get(), bound);
    }
    if (length == 0) {
        return failure("the compressed image does not fit its buffer");
    }

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    try {
        png.reserve(8 + 25 + length + 12 * (length / kMaxChunk + 1) + 12);
        std::vector<std::uint8_t> header;
        put_u32(header, size.width);
        put_u32(header, size.height);
        // 8 bits per channel, RGBA, deflate, adaptive filtering, no interlacing.
        header.insert(header.end(), {8, 6, 0, 0, 0});
        put_chunk(png, "IHDR", header.data(), header.size());
        for (std::size_t at = 0; at < length; at += kMaxChunk) {
            put_chunk(png, "IDAT", compressed.get() + at, std::min(kMaxChunk, length - at));
        }
        put_chunk(png, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return failure("out of memory");
    }
    buffer_park().put(std::move(buffers));
    return png;
}

void set_encoder_keep_time(std::chrono::milliseconds keep) {
    buffer_park().set_idle(keep);
}

void let_go_encoder_memory() {
    buffer_park().let_go();
}

util::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return failure("the pixel buffer does not match the image size");
    }
    const ImageView view = image.view();
    return encode_png(image.size(), [&view](std::uint32_t y) { return view.row(y); });
}

}  // namespace velmor::capture
