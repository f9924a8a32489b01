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

// How much of malformed UTF-8 one U+FFFD stands for.
enum class Utf8Malformed {
    OneByte,         // one byte; the next read starts at the byte after it
    MaximalSubpart,  // the longest start of a well-formed sequence there, or else one byte (the
                     // Unicode standard's recommended practice, as ICU's U8_NEXT)
};

// Reads the character at `pos` of any bytes and moves `pos` past it; a malformed sequence reads
// as U+FFFD, covering what `policy` says. The one UTF-8 decoder of the program.
char32_t decode_utf8(std::string_view text, std::size_t& pos, Utf8Malformed policy);

// decode_utf8 with Utf8Malformed::MaximalSubpart.
char32_t next_utf8_char(std::string_view text, std::size_t& pos);

// Reads the character that ends at `pos` (> 0) and moves `pos` to its start; a malformed
// sequence reads as one U+FFFD the way ICU's U8_PREV reads it: a truncated sequence of at most
// three bytes ending at `pos`, or else one byte.
char32_t previous_utf8_char(std::string_view text, std::size_t& pos);

// Number of Unicode characters (code points) in valid UTF-8.
std::size_t count_code_points(std::string_view text);

// The first `max_chars` characters of valid UTF-8; shorter text is returned whole.
std::string_view take_code_points(std::string_view text, std::size_t max_chars);

}  // namespace velmor::util
