/*
 * Finds the top-level members of a bridge message by scanning its text rather than parsing it
 * whole. A Scanner adds two steps to the JSON cursor: taking one string token, and stepping over
 * one value of any depth. Both readers chain these steps member by member. read_request_envelope
 * decodes key and cmd through the JSON parser and steps over what it cannot read.
 * read_plain_envelope accepts only the exact three-member shape and returns views into the
 * original text.
 */
#include "shell/request_envelope.hpp"

#include <cstddef>

#include "util/json_cursor.hpp"
#include "util/json_read.hpp"

namespace velmor::shell {
namespace {

class Scanner : public util::JsonCursor {
  public:
    using JsonCursor::JsonCursor;

    // A string token as written, quotes included; empty when there is none.
    std::string_view string_token() {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '"') {
            return {};
        }
        // A backslash always skips the next character, so in "a\"b" the middle quote does not end
        // the token.
        const std::size_t start = at_++;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '\\') {
                ++at_;
            } else if (c == '"') {
                return text_.substr(start, at_ - start);
            }
        }
        return {};
    }

    // Steps over one value of any depth, up to the comma or brace after it; false when the text
    // ends first.
    bool skip_value() {
        // Brackets and braces share one depth count without being matched against each other. Text
        // tokens are stepped over whole, so braces inside them don't count. For [1,{"a":2}], the
        // depth climbs to 2, returns to 0, and the scan stops on the comma without taking it.
        std::size_t depth = 0;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '"') {
                if (string_token().empty()) {
                    return false;
                }
            } else if (c == '{' || c == '[') {
                ++depth;
                ++at_;
            } else if (c == '}' || c == ']') {
                if (depth == 0) {
                    return true;
                }
                --depth;
                ++at_;
            } else if (c == ',' && depth == 0) {
                return true;
            } else {
                ++at_;
            }
        }
        return false;
    }
};

// The text a string token stands for, when it is a well-formed one.
std::optional<std::string> decode_text(std::string_view token) {
    if (token.empty()) {
        return std::nullopt;
    }
    // Parsing the token as JSON undoes its escapes. A token the parser refuses gives nothing.
    try {
        const auto value = util::Json::parse(token);
        if (value.is_string()) {
            return value.get<std::string>();
        }
    } catch (const util::Json::exception&) {
        // An ill-formed text: no member.
    }
    return std::nullopt;
}

}  // namespace

RequestEnvelope read_request_envelope(std::string_view message_json) {
    RequestEnvelope envelope;
    Scanner scan(message_json);
    if (!scan.take('{')) {
        return envelope;
    }
    // Stops at the first point where the members can no longer be followed, keeping any key and
    // cmd found before it. A later member of the same name overwrites an earlier one, even with
    // nothing.
    while (!scan.peek('}')) {
        const auto name = decode_text(scan.string_token());
        if (!name || !scan.take(':')) {
            break;
        }
        if (*name == "key" || *name == "cmd") {
            auto& field = *name == "key" ? envelope.key : envelope.cmd;
            field = scan.peek('"') ? decode_text(scan.string_token()) : std::nullopt;
            if (!field && !scan.skip_value()) {
                break;
            }
        } else if (!scan.skip_value()) {
            break;
        }
        if (!scan.take(',')) {
            break;
        }
    }
    return envelope;
}

namespace {

// The characters of a text token without escapes or control characters; nothing otherwise.
std::optional<std::string_view> plain_text(std::string_view token) {
    // Without escapes, the characters between the quotes are exactly the decoded text, so no
    // decoding or copy is needed.
    if (token.size() < 2) {
        return std::nullopt;
    }
    const auto inner = token.substr(1, token.size() - 2);
    for (const char c : inner) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        }
    }
    return inner;
}

}  // namespace

std::optional<PlainEnvelope> read_plain_envelope(std::string_view message_json) {
    Scanner scan(message_json);
    if (!scan.take('{')) {
        return std::nullopt;
    }
    std::optional<std::string_view> key;
    std::optional<std::string_view> cmd;
    std::optional<std::string_view> args;
    // Each of key, cmd and args must appear exactly once, in any order. An unknown or repeated
    // member, or a missing one at the end, rejects the whole message.
    do {
        const auto name = plain_text(scan.string_token());
        if (!name || !scan.take(':')) {
            return std::nullopt;
        }
        if (*name == "args" && !args) {
            scan.skip_space();
            const std::size_t start = scan.position();
            if (!scan.skip_value()) {
                return std::nullopt;
            }
            // The arguments' text runs from the value's first character to where skip_value
            // stopped, so any whitespace before the next comma or brace is kept in it.
            args = message_json.substr(start, scan.position() - start);
        } else if ((*name == "key" && !key) || (*name == "cmd" && !cmd)) {
            auto& field = *name == "key" ? key : cmd;
            field = plain_text(scan.string_token());
            if (!field) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;  // another member, or one written twice
        }
    } while (scan.take(','));
    if (!scan.take('}') || !scan.at_end() || !key || !cmd || !args) {
        return std::nullopt;
    }
    return PlainEnvelope{*key, *cmd, *args};
}

}  // namespace velmor::shell
