#pragma once
// The one entry point for reading JSON text. Nesting deeper than a limit is refused before a
// value is built, so that no later copy, comparison or writer recurses without bound.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::util {

// A JSON value kept as the text it came in, for a reader that takes it straight from the text.
struct JsonText {
    std::string text;
};

// Arrays and objects nested deeper than this are refused.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The deepest nesting of arrays and objects in `text`, brackets inside strings not counted;
// counting stops once it passes `limit` (the result is then limit + 1).
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// "JSON nested deeper than 512 levels"
std::string too_deep_text(std::size_t max_depth);

// Parses `text`: the value, or the reader's error text for malformed JSON, or the text of
// too_deep_text() for nesting deeper than `max_depth`.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);
Result<OrderedJson> parse_ordered_json(std::string_view text,
                                       std::size_t max_depth = kMaxJsonDepth);

}  // namespace velmor::util
