#pragma once
// Test helpers: base64 text back to bytes, and PNG bytes back to RGBA pixels, with libsodium and
// libpng's own decoders.

#include <png.h>
#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/image.hpp"

namespace velmor::capture::testing {

inline std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

struct DecodedPng {
    RgbaImage image;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
};

// Decodes a PNG file; the header's bit depth and colour type are reported as stored.
inline std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 33) {
        return std::nullopt;
    }
    DecodedPng out;
    out.bit_depth = bytes[24];  // IHDR starts at byte 8; its data at 16
    out.color_type = bytes[25];
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    out.image.width = image.width;
    out.image.height = image.height;
    out.image.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.image.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// base64 text → PNG → pixels, or nothing when any step fails.
inline std::optional<DecodedPng> decode_capture(const std::string& text) {
    auto bytes = decode_base64(text);
    if (!bytes) {
        return std::nullopt;
    }
    return decode_png(*bytes);
}

}  // namespace velmor::capture::testing
