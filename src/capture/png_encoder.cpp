#include "capture/png_encoder.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace velmor::capture {
namespace {

// Everything the libpng callbacks touch. libpng reports failures by a long jump back into
// write_png, so that function keeps no object with a destructor on its own stack.
struct WriteContext {
    std::vector<std::uint8_t>* out = nullptr;
    std::string error;
    bool out_of_memory = false;
    std::jmp_buf jump{};
};

void on_error(png_structp png, png_const_charp message) {
    auto* context = static_cast<WriteContext*>(png_get_error_ptr(png));
    try {
        context->error = message != nullptr ? message : "PNG encoding failed";
    } catch (...) {
        context->out_of_memory = true;
    }
    std::longjmp(context->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    try {
        context->out->insert(context->out->end(), data, data + length);
        return;
    } catch (...) {
        context->out_of_memory = true;
    }
    png_error(png, "out of memory");  // jumps back into write_png
}

void on_flush(png_structp) {}

// Returns false after a libpng error; the text is in context.error.
bool write_png(WriteContext& context, Size size, const RowSource& rows, png_structp png,
               png_infop info) {
    if (setjmp(context.jump) != 0) {
        return false;
    }
    png_set_write_fn(png, &context, on_write, on_flush);
    png_set_IHDR(png, info, size.width, size.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    // libpng picks, row by row, the filter whose output looks smallest. Sub and Up catch flat
    // areas, text and repeated rows; Paeth would add half again to the time for a few per cent.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const std::uint8_t* row = rows(y);
        if (row == nullptr) {
            png_error(png, "the image rows could not be read");
        }
        png_write_row(png, const_cast<png_bytep>(row));  // libpng does not write to it
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

util::Result<std::vector<std::uint8_t>> encode_png(Size size, const RowSource& rows) {
    std::vector<std::uint8_t> out;
    WriteContext context;
    context.out = &out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
    if (png == nullptr) {
        return util::err("PNG encoding failed: cannot create the encoder");
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return util::err("PNG encoding failed: cannot create the encoder");
    }
    out.reserve(std::size_t{1} << 20);
    const bool written = write_png(context, size, rows, png, info);
    png_destroy_write_struct(&png, &info);
    if (!written) {
        if (context.out_of_memory) {
            return util::err("PNG encoding failed: out of memory");
        }
        return util::err("PNG encoding failed: " + context.error);
    }
    return out;
}

util::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return util::err("PNG encoding failed: the pixel buffer does not match the image size");
    }
    const ImageView view = image.view();
    return encode_png(image.size(), [&view](std::uint32_t y) { return view.row(y); });
}

}  // namespace velmor::capture
