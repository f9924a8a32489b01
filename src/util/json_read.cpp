/*
 * Reads Json values as bool, u32 and string. Each failure gives a fixed-format text built from
 * describe_json, which names what was found by its kind and, for scalars, its value.
 */
#include "util/json_read.hpp"

#include <limits>

namespace velmor::util {

std::string describe_json(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        // A negative number is held as number_integer and read as signed, so -1 shows as "integer
        // `-1`".
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            // The library's own number text is used, so 1.5 shows as "floating point `1.5`".
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            // dump quotes and escapes the string, so a value a shows as string "a" with its
            // quotes.
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        // The library's binary and discarded kinds fall here.
        default:
            return "bytes";
    }
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return "invalid type: " + describe_json(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return "invalid value: " + describe_json(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) {
    return "missing field `" + std::string(field) + "`";
}

Result<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) {
        return err(invalid_type(value, "a boolean"));
    }
    return value.get<bool>();
}

Result<std::uint32_t> read_u32(const Json& value) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    // Unsigned and signed numbers are held as different kinds, so each is range-checked on its
    // own. 4294967296 gives an invalid value, while 1.5 or "7" give an invalid type.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > kMax) {
            return err(invalid_value(value, "u32"));
        }
        return static_cast<std::uint32_t>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        // The sign is tested first, so the cast to unsigned only ever sees a non-negative value.
        if (n < 0 || static_cast<std::uint64_t>(n) > kMax) {
            return err(invalid_value(value, "u32"));
        }
        return static_cast<std::uint32_t>(n);
    }
    return err(invalid_type(value, "u32"));
}

Result<std::string> read_string(const Json& value) {
    if (!value.is_string()) {
        return err(invalid_type(value, "a string"));
    }
    return value.get<std::string>();
}

}  // namespace velmor::util
