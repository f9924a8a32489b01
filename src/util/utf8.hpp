#pragma once
// UTF-8 helpers: validation, code-point counts and cuts, each safe on arbitrary bytes. Unicode
// properties (white space, letters, case) are in util/unicode_text.hpp.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::util {

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Number of Unicode characters (code points) in valid UTF-8.
std::size_t count_code_points(std::string_view text);

// The first `max_chars` characters of valid UTF-8; shorter text is returned whole.
std::string_view take_code_points(std::string_view text, std::size_t max_chars);

}  // namespace velmor::util
