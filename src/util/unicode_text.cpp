/*
 * Decodes UTF-8 one code point at a time and looks each one up in the generated property tables,
 * to classify, trim, split and lower-case text. The ASCII helpers compare raw bytes and never
 * decode. Lower-casing adds a per-character delta. Characters whose lower case is several code
 * points, or depends on context (final sigma), take a length-prefixed run from the special table
 * instead.
 */
#include "util/unicode_text.hpp"

#include "util/unicode_tables.hpp"
#include "util/utf8.hpp"

namespace velmor::util {
namespace {

namespace tables = unicode_tables;

char32_t next_char(std::string_view s, std::size_t& pos) {
    return next_utf8_char(s, pos);
}

char32_t previous_char(std::string_view s, std::size_t& pos) {
    return previous_utf8_char(s, pos);
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool has(char32_t cp, unsigned flags) {
    return (tables::record_of(cp).flags & flags) != 0;
}

// Whether a cased letter comes next in `text` from `at` on (or, `backwards`, before `at`),
// skipping case-ignorable characters.
bool cased_letter_beside(const std::u32string& text, std::size_t at, bool backwards) {
    while (backwards ? at > 0 : at < text.size()) {
        // Going backwards pre-decrements, so `at` reads the character just before it; going
        // forwards post-increments. lower_case passes i backwards and i+1 forwards, so the sigma
        // itself is checked on neither side.
        const char32_t cp = backwards ? text[--at] : text[at++];
        const unsigned flags = tables::record_of(cp).flags;
        if ((flags & tables::kCaseIgnorable) == 0) {
            return (flags & tables::kCased) != 0;
        }
    }
    return false;
}

void append_special(std::string& out, std::uint16_t at) {
    // kSpecial holds a count followed by that many code points; `at` indexes the count.
    const char32_t length = tables::kSpecial[at];
    for (char32_t k = 1; k <= length; ++k) {
        append_utf8(out, tables::kSpecial[at + k]);
    }
}

}  // namespace

bool is_white_space(char32_t cp) {
    return has(cp, tables::kWhiteSpace);
}

bool is_alphanumeric(char32_t cp) {
    return has(cp, tables::kAlphabetic | tables::kNumeric);
}

bool is_other_or_separator(char32_t cp) {
    return has(cp, tables::kOtherOrSeparator);
}

bool is_grapheme_extend(char32_t cp) {
    return has(cp, tables::kGraphemeExtend);
}

std::string lower_case(std::string_view text) {
    // The whole text is decoded first: a final sigma looks at the characters on both sides.
    std::u32string chars;
    chars.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        chars.push_back(next_char(text, pos));
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t cp = chars[i];
        const tables::Record& record = tables::record_of(cp);
        // A final sigma uses its special mapping only when a cased letter comes before it and none
        // comes after, skipping case-ignorable characters both ways; otherwise it takes its plain
        // delta.
        if ((record.flags & tables::kFullLower) != 0 ||
            ((record.flags & tables::kFinalSigma) != 0 && cased_letter_beside(chars, i, true) &&
             !cased_letter_beside(chars, i + 1, false))) {
            append_special(out, record.special);
        } else {
            // The delta is a signed offset, and the cast through int32 lets it be negative.
            append_utf8(out,
                        static_cast<char32_t>(static_cast<std::int32_t>(cp) + record.lower_delta));
        }
    }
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
    // The back scan stops at begin, so a text with nothing kept gives an empty view without
    // scanning it twice.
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
        // pos has already moved past the character while `at` keeps its start, so a piece ends
        // before the space whatever the space's byte length.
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
    // Tries every start position in turn; an empty needle matches at 0.
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (equal_ignore_ascii_case(text.substr(i, needle.size()), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace velmor::util
