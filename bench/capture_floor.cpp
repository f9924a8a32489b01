#include "capture_floor.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <libdeflate.h>
#include <png.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <memory>

namespace velmor::bench {

struct ShmGrabber::Segment {
    XShmSegmentInfo info{};
};

ShmGrabber::ShmGrabber() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr || !XShmQueryExtension(display_)) {
        return;
    }
    const int screen = DefaultScreen(display_);
    width_ = static_cast<std::uint32_t>(DisplayWidth(display_, screen));
    height_ = static_cast<std::uint32_t>(DisplayHeight(display_, screen));
    segment_ = new Segment;
    XImage* image =
        XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                        ZPixmap, nullptr, &segment_->info, width_, height_);
    if (image == nullptr) {
        return;
    }
    segment_->info.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height,
               IPC_CREAT | 0600);
    segment_->info.shmaddr = image->data =
        static_cast<char*>(shmat(segment_->info.shmid, nullptr, 0));
    segment_->info.readOnly = False;
    XShmAttach(display_, &segment_->info);
    XSync(display_, False);
    shmctl(segment_->info.shmid, IPC_RMID, nullptr);
    image_ = image;
}

ShmGrabber::~ShmGrabber() {
    if (image_ != nullptr) {
        XShmDetach(display_, &segment_->info);
        auto* image = static_cast<XImage*>(image_);
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(segment_->info.shmaddr);
    }
    delete segment_;
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

const std::uint8_t* ShmGrabber::grab() {
    auto* image = static_cast<XImage*>(image_);
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image, 0, 0, AllPlanes)) {
        return nullptr;
    }
    return reinterpret_cast<const std::uint8_t*>(image->data);
}

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::uint8_t bytes[] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
               std::size_t length) {
    put_u32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    put_u32(out, static_cast<std::uint32_t>(
                     crc32(0, out.data() + start, static_cast<uInt>(length + 4))));
}

}  // namespace

std::vector<std::uint8_t> encode_floor(const std::uint8_t* bgrx, std::uint32_t width,
                                       std::uint32_t height, Deflater deflater, int level) {
    const std::size_t row_bytes = std::size_t{width} * 4;
    const std::size_t stride = row_bytes + 1;
    // Buffers kept from the last call: the floor pays for no fresh pages.
    static thread_local std::vector<std::uint8_t> filtered_memory;
    static thread_local std::vector<std::uint8_t> compressed_memory;
    filtered_memory.resize(stride * height);
    std::uint8_t* const filtered_bytes = filtered_memory.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = bgrx + y * row_bytes;
        std::uint8_t* out = filtered_bytes + y * stride;
        *out++ = 1;  // Sub
        std::uint8_t left[4] = {0, 0, 0, 0};
        for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            const std::uint8_t rgba[4] = {in[2], in[1], in[0],
                                          in[3] == 0 ? std::uint8_t{255} : in[3]};
            for (int c = 0; c < 4; ++c) {
                out[c] = static_cast<std::uint8_t>(rgba[c] - left[c]);
                left[c] = rgba[c];
            }
        }
    }
    const std::size_t raw = stride * height;
    std::size_t length = 0;
    if (deflater == Deflater::Libdeflate) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor, raw);
        compressed_memory.resize(bound);
        length = libdeflate_zlib_compress(compressor, filtered_bytes, raw, compressed_memory.data(),
                                          bound);
        libdeflate_free_compressor(compressor);
    } else {
        uLongf bound = compressBound(static_cast<uLong>(raw));
        compressed_memory.resize(bound);
        compress2(compressed_memory.data(), &bound, filtered_bytes, static_cast<uLong>(raw), level);
        length = bound;
    }
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    put_chunk(png, "IHDR", header.data(), header.size());
    put_chunk(png, "IDAT", compressed_memory.data(), length);
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

namespace {

struct LibpngContext {
    std::vector<std::uint8_t>* out;
    std::jmp_buf jump;
};

void libpng_write(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<LibpngContext*>(png_get_io_ptr(png));
    context->out->insert(context->out->end(), data, data + length);
}

void libpng_flush(png_structp) {}

void libpng_error(png_structp png, png_const_charp) {
    std::longjmp(static_cast<LibpngContext*>(png_get_error_ptr(png))->jump, 1);
}

bool libpng_rows(LibpngContext& context, png_structp png, png_infop info, const std::uint8_t* bgrx,
                 std::uint32_t width, std::uint32_t height, std::uint8_t* row) {
    if (setjmp(context.jump) != 0) {
        return false;
    }
    png_set_write_fn(png, &context, libpng_write, libpng_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = bgrx + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            row[x * 4] = in[x * 4 + 2];
            row[x * 4 + 1] = in[x * 4 + 1];
            row[x * 4 + 2] = in[x * 4];
            row[x * 4 + 3] = in[x * 4 + 3] == 0 ? 255 : in[x * 4 + 3];
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encode_libpng(const std::uint8_t* bgrx, std::uint32_t width,
                                        std::uint32_t height) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> row(std::size_t{width} * 4);
    LibpngContext context{&out, {}};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, libpng_error, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!libpng_rows(context, png, info, bgrx, width, height, row.data())) {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace velmor::bench
