#pragma once
// Reading JSON values into native types with the reader's exact error texts:
//   "invalid type: {}, expected {}", "invalid value: {}, expected {}",
//   "invalid length {}, expected {}", "missing field `{}`".

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmor::util {

using Json = nlohmann::json;                 // objects held as maps sorted by key
using OrderedJson = nlohmann::ordered_json;  // objects written in insertion order

// What the reader found, as it appears inside the error texts: "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"a\"", "null", "sequence", "map".
std::string describe_json(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);

Result<bool> read_bool(const Json& value);           // expected "a boolean"
Result<std::uint32_t> read_u32(const Json& value);   // expected "u32"
Result<std::string> read_string(const Json& value);  // expected "a string"

}  // namespace velmor::util
