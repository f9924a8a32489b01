#pragma once
// Appending JSON to a text without building intermediate values.

#include <string>
#include <string_view>

#include "util/json_read.hpp"

namespace velmor::util {

// Appends `text` as a JSON string (quoted, escaped; invalid UTF-8 replaced by U+FFFD).
void append_json_string(std::string& out, std::string_view text);

// Appends the compact JSON text of `value`.
void append_json(std::string& out, const Json& value);

}  // namespace velmor::util
