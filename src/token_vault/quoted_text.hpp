#pragma once
// A text written as a quoted literal for log lines: in double quotes, with `"` and `\` escaped,
// tab, carriage return, line feed and NUL as \t \r \n \0, and other control characters,
// non-printable characters and combining marks as \u{hex} (lowercase). Bytes that are not valid
// UTF-8 count as U+FFFD.

#include <string>
#include <string_view>

namespace velmor::token_vault {

std::string quoted_literal(std::string_view text);

}  // namespace velmor::token_vault
