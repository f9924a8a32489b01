#pragma once
// UTF-8 helpers: validation, code-point counts and cuts, Unicode White_Space trimming. Every
// function takes arbitrary bytes without reading past them; a byte that does not start a
// well-formed sequence reads as one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::util {

bool is_valid_utf8(std::string_view text);

// Number of Unicode characters (code points) in valid UTF-8.
std::size_t count_code_points(std::string_view text);

// The first `max_chars` characters of valid UTF-8; shorter text is returned whole.
std::string_view take_code_points(std::string_view text, std::size_t max_chars);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp);

// The text with White_Space characters removed at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace velmor::util
