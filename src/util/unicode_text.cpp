#include "util/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velmor::util {
namespace {

// Decodes the character at `pos`; a malformed sequence counts as one U+FFFD of its own length.
char32_t next_char(std::string_view s, std::size_t& pos) {
    UChar32 cp = 0;
    auto i = static_cast<std::int32_t>(pos);
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()),
            cp);
    pos = static_cast<std::size_t>(i);
    return cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
}

char32_t previous_char(std::string_view s, std::size_t& pos) {
    UChar32 cp = 0;
    auto i = static_cast<std::int32_t>(pos);
    U8_PREV(reinterpret_cast<const std::uint8_t*>(s.data()), 0, i, cp);
    pos = static_cast<std::size_t>(i);
    return cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool is_white_space(char32_t cp) {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphanumeric(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string lower_case(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string_view trim_unkept(std::string_view text, bool (*keep)(char32_t)) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (keep(next_char(text, next))) {
            break;
        }
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t prev = end;
        if (keep(previous_char(text, prev))) {
            break;
        }
        end = prev;
    }
    return text.substr(begin, end - begin);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_unkept(text, [](char32_t cp) { return !is_white_space(cp); });
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    std::size_t start = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (is_white_space(next_char(text, pos))) {
            if (at > start) {
                pieces.push_back(text.substr(start, at - start));
            }
            start = pos;
        }
    }
    if (text.size() > start) {
        pieces.push_back(text.substr(start));
    }
    return pieces;
}

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::size_t find_ignore_ascii_case(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) {
        return std::string_view::npos;
    }
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (equal_ignore_ascii_case(text.substr(i, needle.size()), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace velmor::util
