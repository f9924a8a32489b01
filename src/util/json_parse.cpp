/*
 * Parses JSON text into the library's Json or OrderedJson. A cheap bracket scan runs first, so
 * text nested past max_depth is refused before the library builds any value. Parse exceptions from
 * the library come back as error results.
 */
#include "util/json_parse.hpp"

namespace velmor::util {
namespace {

template <typename J>
Result<J> parse_as(std::string_view text, std::size_t max_depth) {
    if (json_nesting_depth(text, max_depth) > max_depth) {
        return err(too_deep_text(max_depth));
    }
    try {
        // The library's exception text becomes the error text.
        return J::parse(text);
    } catch (const typename J::exception& e) {
        return err(e.what());
    }
}

}  // namespace

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    bool escaped = false;
    // The scan does not validate the JSON; it only counts brackets outside strings.
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so \" does not end the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // It stops at the first level past the limit: with a limit of 512, it returns
                    // 513 at the 513th open bracket.
                    if (deepest > limit) {
                        return deepest;
                    }
                }
                break;
            case ']':
            case '}':
                // An unmatched closer leaves depth at 0 instead of wrapping the unsigned count;
                // rejecting it is left to the parser.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return deepest;
}

std::string too_deep_text(std::size_t max_depth) {
    std::string text = "JSON nested deeper than ";
    text.append(std::to_string(max_depth)).append(" levels");
    return text;
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
    return parse_as<Json>(text, max_depth);
}

Result<OrderedJson> parse_ordered_json(std::string_view text, std::size_t max_depth) {
    return parse_as<OrderedJson>(text, max_depth);
}

}  // namespace velmor::util
