#include "shell/open_scope.hpp"

#include <array>

namespace velmor::shell {
namespace {

// `\w` of the rule: an ASCII letter, digit or underscore.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// What `.` of the rule does not match.
bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

// The rule kDefaultOpenScope, checked in one pass over at most a few characters: after one of
// the prefixes, `\w+.+` holds exactly when a word character follows and then any character that
// is not a line end (a longer run of word characters still needs that second character).
bool open_scope_admits(std::string_view address) {
    static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "https://",
                                                                  "http://"};
    for (const auto prefix : kPrefixes) {
        if (!address.starts_with(prefix)) {
            continue;
        }
        const auto rest = address.substr(prefix.size());
        if (rest.size() >= 2 && is_word_char(rest[0]) && !is_line_end(rest[1])) {
            return true;
        }
    }
    return false;
}

}  // namespace velmor::shell
