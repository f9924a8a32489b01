#include "util/utf16.hpp"

#include "util/utf8.hpp"

#include <cstdint>

namespace velmor::util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes UTF-16; an unpaired surrogate is replaced, or stops the decoding when `strict`.
bool decode(std::u16string_view units, bool strict, std::string& out) {
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        char32_t cp = u;
        if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                 (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high(u) || is_low(u)) {
            if (strict) {
                return false;
            }
            cp = kReplacement;
        }
        append_utf8(out, cp);
    }
    return true;
}

// Decodes one character of UTF-8 at `pos` (U+FFFD for a malformed sequence, which takes one
// byte); returns its length in bytes.
std::size_t decode_utf8_at(std::string_view s, std::size_t pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    cp = kReplacement;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 1;
    }
    if (pos + len > s.size()) {
        return 1;
    }
    char32_t value = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xC0) != 0x80) {
            return 1;
        }
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 1;
    }
    cp = value;
    return len;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view units) {
    std::string out;
    decode(units, false, out);
    return out;
}

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view units) {
    std::string out;
    if (!decode(units, true, out)) {
        return std::nullopt;
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += decode_utf8_at(text, i, cp);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += decode_utf8_at(text, i, cp);
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace velmor::util
