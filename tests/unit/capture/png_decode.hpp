/*
 * Both helpers return nullopt on any failure, so a test can assert has_value instead of catching
 * errors. Which implementation compiles is fixed by _WIN32. decode_png takes the bit depth and
 * colour type from their fixed IHDR offsets before decoding. It then always asks the decoder for
 * 8-bit RGBA, so a test sees both what the file declares and the pixels it shows. decode_capture
 * chains the two steps for the base64 PNG text the screenshot command answers with.
 */
#pragma once
// Test helpers: base64 text back to bytes, and PNG bytes back to RGBA pixels, with decoders that
// are not the project's own: libsodium's and libpng's, or on Windows the system's
// (CryptStringToBinary and the Windows Imaging Component).

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <shlwapi.h>
#include <wincodec.h>
#include <wincrypt.h>
#else
#include <png.h>
#include <sodium.h>
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture/image.hpp"

namespace velmor::capture::testing {

#ifdef _WIN32

// Two calls. The first, with no buffer, reports the decoded size in size; the second fills a
// buffer of that size. Empty text skips both calls and yields an empty vector.
inline std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
    DWORD size = 0;
    const auto length = static_cast<DWORD>(text.size());
    if (!text.empty() && !CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr,
                                               &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    if (!text.empty() && !CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64,
                                               bytes.data(), &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    // The second call sets size to the bytes actually written.
    bytes.resize(size);
    return bytes;
}

// Releases a COM interface when it goes.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    // Copying is deleted so each interface is released by exactly one holder.
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p != nullptr) {
            p->Release();
        }
    }
    T* operator->() const { return p; }
    // Gives creation calls the address of p to fill in.
    T** out() { return &p; }
};

#else

inline std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
    // Decoded base64 is never longer than its text, so text.size() bytes is room enough.
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // Refused both on a decoding error and when libsodium stops before the text's end, so trailing
    // characters fail the decode.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

#endif

struct DecodedPng {
    RgbaImage image;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
};

// Decodes a PNG file; the header's bit depth and colour type are reported as stored.
inline std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& bytes) {
    // The 8-byte signature plus a full IHDR chunk: 4 length, 4 type, 13 data and 4 CRC bytes, 8 +
    // 25 = 33.
    if (bytes.size() < 33) {
        return std::nullopt;
    }
    DecodedPng out;
    // Width and height take IHDR data bytes 0 to 7, so bit depth and colour type are data bytes 8
    // and 9.
    out.bit_depth = bytes[24];  // IHDR starts at byte 8; its data at 16
    out.color_type = bytes[25];
#ifdef _WIN32
    // RPC_E_CHANGED_MODE means COM is already initialised on this thread in the other apartment
    // mode, which still lets the calls below work.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        return std::nullopt;
    }
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    stream.p = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    if (stream.p == nullptr ||
        FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()))) ||
        FAILED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.out())) ||
        FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&width, &height)) ||
        FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
        return std::nullopt;
    }
    out.image.width = width;
    out.image.height = height;
    out.image.pixels.resize(std::size_t{width} * height * 4);
    // A stride of width × 4 packs the rows, matching the buffer just sized.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(out.image.pixels.size()),
                                     out.image.pixels.data()))) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < out.image.pixels.size(); i += 4) {
        std::swap(out.image.pixels[i], out.image.pixels[i + 2]);  // BGRA to RGBA
    }
    return out;
#else
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    // Set after the header is read so libpng converts to 8-bit RGBA; PNG_IMAGE_SIZE then sizes the
    // buffer for that format.
    image.format = PNG_FORMAT_RGBA;
    out.image.width = image.width;
    out.image.height = image.height;
    out.image.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 tells libpng to use the packed stride for the chosen format.
    if (!png_image_finish_read(&image, nullptr, out.image.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
#endif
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
