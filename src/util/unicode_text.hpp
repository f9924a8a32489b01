#pragma once
// Text operations on UTF-8 with Unicode properties and case mapping from the tables the build
// generates from the Unicode Character Database (util/generate_unicode_tables.py). Every
// position these functions return is found in the text they were given; a malformed sequence
// reads as U+FFFD (see next_utf8_char).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::util {

bool is_white_space(char32_t cp);   // Unicode White_Space
bool is_alphanumeric(char32_t cp);  // Unicode Alphabetic, or a number (general category N)
// General category C or Z: a control, format, surrogate, private-use or unassigned code point,
// or a space, line or paragraph separator.
bool is_other_or_separator(char32_t cp);
bool is_grapheme_extend(char32_t cp);  // Unicode Grapheme_Extend (combining marks and the like)

// Full Unicode lower-casing (root locale), which may change a character's length.
std::string lower_case(std::string_view text);

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// The pieces between runs of White_Space characters; empty pieces are skipped.
std::vector<std::string_view> split_white_space(std::string_view text);

// `text` without the characters at either end for which `keep` is false.
std::string_view trim_unkept(std::string_view text, bool (*keep)(char32_t));

// Same length in bytes and equal once A-Z are mapped to a-z.
bool equal_ignore_ascii_case(std::string_view a, std::string_view b);

// First position of `needle` in `text`, comparing A-Z as a-z; npos when absent.
std::size_t find_ignore_ascii_case(std::string_view text, std::string_view needle);

}  // namespace velmor::util
