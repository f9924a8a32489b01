#include "util/utf8.hpp"

#include <cstdint>

namespace velmor::util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at `pos` and returns its length in bytes. Any byte that does not start a
// well-formed sequence (a stray continuation byte, a truncated or overlong sequence, a surrogate,
// a value past U+10FFFF) reads as one U+FFFD of one byte, so no read goes past the text.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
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
    }
    cp = kReplacement;
    if (len == 0 || len > s.size() - pos) {
        return 1;
    }
    char32_t value = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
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

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t len = decode_at(s, i, cp);
        if (cp == kReplacement && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
            return false;  // only a malformed sequence reads as U+FFFD of one byte
        }
        i += len;
    }
    return true;
}

std::size_t count_code_points(std::string_view s) {
    std::size_t count = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string_view take_code_points(std::string_view s, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == max_chars) {
                return s.substr(0, i);
            }
            ++seen;
        }
    }
    return s;
}

bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_at(s, begin, cp);
        if (!is_unicode_white_space(cp)) {
            break;
        }
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        char32_t cp = 0;
        // A malformed tail reads as U+FFFD, which is not White_Space.
        if (decode_at(s, start, cp) != end - start || !is_unicode_white_space(cp)) {
            break;
        }
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace velmor::util
