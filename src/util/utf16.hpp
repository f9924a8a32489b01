#pragma once
// UTF-16 text as the Windows calls hand it over and take it, to and from UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::util {

// UTF-8 for UTF-16 units; each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// UTF-8 for UTF-16 units; none when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view units);

// UTF-16 units for UTF-8 text; each malformed byte sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Number of UTF-16 units that UTF-8 text takes (malformed sequences counted as U+FFFD).
std::size_t utf16_length(std::string_view text);

}  // namespace velmor::util
