/*
 * Scans a Content-Security-Policy value for a frame-ancestors directive set to 'none'. take splits
 * policies at commas and directives at semicolons, and each directive is trimmed before its name
 * and value are compared without regard to ASCII case.
 */
#include "shell/frame_policy.hpp"

#include <cctype>
#include <cstddef>

namespace velmor::shell {
namespace {

constexpr std::string_view kSpace = " \t\r\n";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    // From the first to the last non-space character: "  ab " gives first 2 and last 3, so
    // substr(2, 2) is "ab".
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The first piece of `text` up to `separator`, taken off `text`.
std::string_view take(std::string_view& text, char separator) {
    const auto end = text.find(separator);
    const auto piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return piece;
}

}  // namespace

bool policy_forbids_framing(std::string_view header) {
    while (!header.empty()) {
        std::string_view policy = take(header, ',');
        while (!policy.empty()) {
            const std::string_view directive = trim(take(policy, ';'));
            const auto gap = directive.find_first_of(kSpace);
            // A directive with no space has no value and is skipped, as is any other name, so
            // "frame-ancestors" alone does not forbid framing.
            if (gap == std::string_view::npos ||
                !same_letters(directive.substr(0, gap), "frame-ancestors")) {
                continue;
            }
            // The whole trimmed value must be 'none': "frame-ancestors 'none' 'self'" does not
            // match, and the scan goes on.
            if (same_letters(trim(directive.substr(gap)), "'none'")) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace velmor::shell
