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
        const char32_t cp = decode_utf8(text, i, Utf8Malformed::OneByte);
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
        units += decode_utf8(text, i, Utf8Malformed::OneByte) >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace velmor::util
