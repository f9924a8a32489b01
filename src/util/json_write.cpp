/*
 * Writes JSON into an existing string. append_json_string escapes valid UTF-8 itself in one pass,
 * copying runs that need no escape in bulk, and hands invalid UTF-8 to the library's dump with
 * replacement. Values of Json or OrderedJson go through the library's serializer straight into the
 * output.
 */
#include "util/json_write.hpp"

#include "util/utf8.hpp"

namespace velmor::util {

void append_json_string(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        // Invalid UTF-8 goes to the library so that bad bytes become U+FFFD as its dump writes
        // them.
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t run = 0;  // start of the pending run of characters that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x20 up are copied as they are, apart from '"' and '\', including multibyte
        // UTF-8 bytes, '/' and 0x7f.
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // The pending run is flushed before the escape is written.
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

namespace {
template <typename J>
void append_with_library(std::string& out, const J& value) {
    // The serializer writes into out directly, and invalid UTF-8 in strings is replaced.
    nlohmann::detail::serializer<J> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                           J::error_handler_t::replace);
    // The arguments are no pretty printing, no ASCII-only escaping and an indent of 0, which gives
    // compact output with non-ASCII text kept.
    writer.dump(value, false, false, 0);
}
}  // namespace

void append_json(std::string& out, const Json& value) {
    append_with_library(out, value);
}

void append_json(std::string& out, const OrderedJson& value) {
    append_with_library(out, value);
}

}  // namespace velmor::util
