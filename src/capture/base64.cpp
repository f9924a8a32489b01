#include "capture/base64.hpp"

namespace velmor::capture {

std::string base64_encode(std::span<const std::uint8_t> bytes, std::string_view quote) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t encoded = (bytes.size() + 2) / 3 * 4;
    std::string text(quote.size() + encoded + quote.size(), '=');
    quote.copy(text.data(), quote.size());
    char* out = text.data() + quote.size();
    const std::uint8_t* in = bytes.data();
    const std::size_t whole = bytes.size() / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, out += 4) {
        const std::uint32_t group =
            (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 0x3F];
        out[2] = kAlphabet[(group >> 6) & 0x3F];
        out[3] = kAlphabet[group & 0x3F];
    }
    // One or two bytes left: two or three characters, the rest stays "=".
    if (const std::size_t left = bytes.size() - whole; left > 0) {
        const std::uint32_t group =
            (std::uint32_t{in[whole]} << 16) | (left == 2 ? std::uint32_t{in[whole + 1]} << 8 : 0);
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 0x3F];
        if (left == 2) {
            out[2] = kAlphabet[(group >> 6) & 0x3F];
        }
        out += 4;
    }
    quote.copy(out, quote.size());
    return text;
}

}  // namespace velmor::capture
