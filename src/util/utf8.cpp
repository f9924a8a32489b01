#include "util/utf8.hpp"

#include <cstdint>

namespace velmor::util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

unsigned char byte_at(std::string_view s, std::size_t pos) {
    return static_cast<unsigned char>(s[pos]);
}

bool is_trail(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Whether `b` may follow the lead byte `lead` (0xE0..0xF4) as its first continuation byte: the
// ranges that leave out overlong forms, surrogates and code points above U+10FFFF.
bool is_first_trail(unsigned char lead, unsigned char b) {
    switch (lead) {
        case 0xE0:
            return b >= 0xA0 && b <= 0xBF;
        case 0xED:
            return b >= 0x80 && b <= 0x9F;
        case 0xF0:
            return b >= 0x90 && b <= 0xBF;
        case 0xF4:
            return b >= 0x80 && b <= 0x8F;
        default:
            return is_trail(b);
    }
}

// Reads one well-formed character at `pos` into `cp` and moves `pos` past it; for a malformed
// sequence answers false with `pos` past its longest start of a well-formed sequence, or past
// one byte.
bool read_well_formed(std::string_view s, std::size_t& pos, char32_t& cp) {
    const unsigned char lead = byte_at(s, pos++);
    if (lead < 0x80) {
        cp = lead;
        return true;
    }
    std::size_t trails = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trails = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trails = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trails = 3;
        cp = lead & 0x07;
    } else {
        return false;
    }
    for (std::size_t k = 0; k < trails; ++k) {
        if (pos >= s.size()) {
            return false;
        }
        const unsigned char b = byte_at(s, pos);
        if (k == 0 && trails > 1 ? !is_first_trail(lead, b) : !is_trail(b)) {
            return false;
        }
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
    }
    return true;
}

}  // namespace

char32_t decode_utf8(std::string_view s, std::size_t& pos, Utf8Malformed policy) {
    const std::size_t start = pos;
    char32_t cp = 0;
    if (read_well_formed(s, pos, cp)) {
        return cp;
    }
    if (policy == Utf8Malformed::OneByte) {
        pos = start + 1;
    }
    return kReplacement;
}

char32_t next_utf8_char(std::string_view s, std::size_t& pos) {
    return decode_utf8(s, pos, Utf8Malformed::MaximalSubpart);
}

char32_t previous_utf8_char(std::string_view s, std::size_t& pos) {
    const unsigned char c = byte_at(s, --pos);
    if (c < 0x80) {
        return c;
    }
    // `pos` is the index of `c`; look back for the lead byte of the sequence `c` ends.
    if (!is_trail(c) || pos == 0) {
        return kReplacement;
    }
    const unsigned char b1 = byte_at(s, pos - 1);
    if (b1 >= 0xC2 && b1 <= 0xDF) {
        pos -= 1;
        return (char32_t{b1 & 0x1FU} << 6) | (c & 0x3FU);
    }
    if (b1 >= 0xE0 && b1 <= 0xF4) {
        if (is_first_trail(b1, c)) {
            pos -= 1;  // a truncated three- or four-byte sequence
        }
        return kReplacement;
    }
    if (!is_trail(b1) || pos == 1) {
        return kReplacement;
    }
    const unsigned char b2 = byte_at(s, pos - 2);
    if (b2 >= 0xE0 && b2 <= 0xF4) {
        if (!is_first_trail(b2, b1)) {
            return kReplacement;
        }
        pos -= 2;
        if (b2 >= 0xF0) {
            return kReplacement;  // a truncated four-byte sequence
        }
        return (char32_t{b2 & 0x0FU} << 12) | (char32_t{b1 & 0x3FU} << 6) | (c & 0x3FU);
    }
    if (!is_trail(b2) || pos == 2) {
        return kReplacement;
    }
    const unsigned char b3 = byte_at(s, pos - 3);
    if (b3 >= 0xF0 && b3 <= 0xF4 && is_first_trail(b3, b2)) {
        pos -= 3;
        return (char32_t{b3 & 0x07U} << 18) | (char32_t{b2 & 0x3FU} << 12) |
               (char32_t{b1 & 0x3FU} << 6) | (c & 0x3FU);
    }
    return kReplacement;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (!read_well_formed(s, i, cp)) {
            return false;
        }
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

}  // namespace velmor::util
