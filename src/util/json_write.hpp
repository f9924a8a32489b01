#pragma once
// The one JSON encoder: appends compact JSON to a text without building intermediate values.
//
// Each type that leaves the native side as JSON has one `write_json(std::string&, const T&)`,
// found by argument-dependent lookup next to the type; `to_json_text` writes any of them, and
// texts, numbers, booleans, null, optionals and vectors of them. Objects are written with
// `JsonObject`, members in the order they are added. The text is byte for byte what the JSON
// library's compact dump writes (invalid UTF-8 replaced by U+FFFD).

#include <charconv>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::util {

// Appends `text` as a JSON string (quoted, escaped; invalid UTF-8 replaced by U+FFFD).
void append_json_string(std::string& out, std::string_view text);

// Appends the compact JSON text of `value`.
void append_json(std::string& out, const Json& value);
void append_json(std::string& out, const OrderedJson& value);

// JSON text that is already written (compact, valid), appended as it is.
struct RawJson {
    std::string_view text;
};

inline void write_json(std::string& out, std::nullptr_t) {
    out += "null";
}
inline void write_json(std::string& out, Unit) {
    out += "null";
}
inline void write_json(std::string& out, bool value) {
    out += value ? "true" : "false";
}
inline void write_json(std::string& out, std::string_view text) {
    append_json_string(out, text);
}
inline void write_json(std::string& out, const std::string& text) {
    append_json_string(out, text);
}
inline void write_json(std::string& out, const char* text) {
    append_json_string(out, text);
}
inline void write_json(std::string& out, RawJson raw) {
    out += raw.text;
}

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void write_json(std::string& out,
                                                                           T number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

template <typename J>
requires(std::same_as<J, Json> || std::same_as<J, OrderedJson>) void write_json(std::string& out,
                                                                                const J& value) {
    append_json(out, value);
}

template <typename T>
void write_json(std::string& out, const std::optional<T>& value);
template <typename T>
void write_json(std::string& out, const std::vector<T>& values);

template <typename T>
void write_json(std::string& out, const std::optional<T>& value) {
    if (value) {
        write_json(out, *value);
    } else {
        out += "null";
    }
}

template <typename T>
void write_json(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        write_json(out, values[i]);
    }
    out += ']';
}

// Writes one JSON object: `{` now, each member as it is added, `}` at `close()`.
class JsonObject {
  public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    template <typename T>
    JsonObject& member(std::string_view key, const T& value) {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        append_json_string(out_, key);
        out_ += ':';
        write_json(out_, value);
        return *this;
    }
    void close() { out_ += '}'; }

  private:
    std::string& out_;
    bool first_ = true;
};

// The compact JSON text of `value`.
template <typename T>
std::string to_json_text(const T& value) {
    if constexpr (std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) {
        return std::to_string(value);  // the same digits, written into a string of their size
    } else {
        std::string out;
        write_json(out, value);
        return out;
    }
}

}  // namespace velmor::util
