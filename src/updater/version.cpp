/*
 * Parses semantic version text into Version and orders versions. parse_version removes a leading
 * v, splits off the build part at the first '+', then the pre-release part at the first '-', and
 * reads what remains as exactly three dot-separated numbers. split_identifiers checks the
 * identifiers of both parts and applies the leading-zero rule only to the pre-release.
 * compare_versions orders by major, minor and patch, then by pre-release identifiers through
 * compare_identifier; the build part never takes part.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace velmor::updater {
namespace {

bool is_identifier_char(char c) {
    // Only ASCII letters, digits and '-' are allowed.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero (unless it is "0").
std::optional<std::uint64_t> parse_number(std::string_view s) {
    // Refuses "", "01" and "+1" but accepts "0".
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // from_chars fails on numbers past the uint64 maximum, so "18446744073709551616" gives none.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::string>> split_identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = s.find('.', start);
        auto part = s.substr(start, dot == std::string_view::npos ? s.size() - start : dot - start);
        // An empty part refuses "a..b", a leading or trailing dot, and an empty whole text.
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return std::nullopt;
        }
        // The pre-release refuses "beta.01", while the build part (numeric_rule false) keeps "01".
        // "0a" passes because it is not all digits.
        if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') {
            return std::nullopt;
        }
        parts.emplace_back(part);
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

int compare_identifier(const std::string& a, const std::string& b) {
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Leading zeros were refused, so a longer digit string is the larger number: "10" orders
        // after "9" without converting, whatever the size.
        if (a.size() != b.size()) {
            return a.size() < b.size() ? -1 : 1;
        }
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (a_num != b_num) {
        return a_num ? -1 : 1;  // numeric identifiers order before alphanumeric ones
    }
    // Byte order, so "Beta" orders before "alpha".
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string Version::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) {
        out += (i == 0 ? "-" : ".") + pre[i];
    }
    if (!build.empty()) {
        out += "+" + build;
    }
    return out;
}

std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) {
        text.remove_prefix(1);
    }
    Version v;
    // The build part is cut first, so in "1.0.0+a-b" the '-' stays in the build.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = text.substr(plus + 1);
        if (!split_identifiers(build, false)) {
            return std::nullopt;
        }
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first '-' splits: "1.0.0-rc-1" gives pre ["rc-1"].
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = split_identifiers(text.substr(dash + 1), true);
        if (!pre) {
            return std::nullopt;
        }
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        auto number = parse_number(text.substr(0, dot));
        if (!number) {
            return std::nullopt;
        }
        *fields[i] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return v;
}

int compare_versions(const Version& a, const Version& b) {
    if (a.major != b.major) {
        return a.major < b.major ? -1 : 1;
    }
    if (a.minor != b.minor) {
        return a.minor < b.minor ? -1 : 1;
    }
    if (a.patch != b.patch) {
        return a.patch < b.patch ? -1 : 1;
    }
    // A version without a pre-release orders after one with it: 1.0.0 is after 1.0.0-rc.1.
    if (a.pre.empty() || b.pre.empty()) {
        return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
    }
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        if (int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) {
            return c;
        }
    }
    if (a.pre.size() == b.pre.size()) {
        return 0;
    }
    // When one list is a prefix of the other, the longer one orders after: alpha is before
    // alpha.1.
    return a.pre.size() < b.pre.size() ? -1 : 1;
}

}  // namespace velmor::updater
