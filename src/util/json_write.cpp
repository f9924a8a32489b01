#include "util/json_write.hpp"

#include <cstdint>

#include "util/utf8.hpp"

namespace velmor::util {

void append_json_string(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t run = 0;  // start of the pending run of characters that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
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
    nlohmann::detail::serializer<J> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                           J::error_handler_t::replace);
    writer.dump(value, false, false, 0);
}

// Walks the value itself, which is much cheaper than setting up the library's writer for each
// small value; numbers with a fraction or exponent and binary values go to the library's writer.
template <typename J>
void append_value(std::string& out, const J& value) {
    switch (value.type()) {
        case J::value_t::null:
            out += "null";
            return;
        case J::value_t::boolean:
            out += value.template get<bool>() ? "true" : "false";
            return;
        case J::value_t::string:
            append_json_string(out, value.template get_ref<const std::string&>());
            return;
        case J::value_t::number_integer:
            write_json(out, value.template get<std::int64_t>());
            return;
        case J::value_t::number_unsigned:
            write_json(out, value.template get<std::uint64_t>());
            return;
        case J::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_value(out, element);
            }
            out += ']';
            return;
        }
        case J::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_json_string(out, key);
                out += ':';
                append_value(out, member);
            }
            out += '}';
            return;
        }
        default:
            append_with_library(out, value);
            return;
    }
}

}  // namespace

void append_json(std::string& out, const Json& value) {
    append_value(out, value);
}

void append_json(std::string& out, const OrderedJson& value) {
    append_value(out, value);
}

}  // namespace velmor::util
