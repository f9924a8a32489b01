#include "browser_url/normalize.hpp"

#include <algorithm>

#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace velmor::browser_url {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool has_inner_white_space(std::string_view text) {
    // `text` is trimmed, so any White_Space character left is inside it.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            ++i;
        }
        if (util::trim_white_space(text.substr(start, i - start)).empty()) {
            return true;
        }
    }
    return false;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_strict_ipv4(std::string_view host) {
    if (host.size() > 15) {
        return false;
    }
    int groups = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const std::string_view group = host.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (group.empty() || group.size() > 3 ||
            !std::all_of(group.begin(), group.end(), is_digit)) {
            return false;
        }
        if (group.size() > 1 && group[0] == '0') {
            return false;
        }
        int value = 0;
        for (char c : group) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++groups;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return groups == 4;
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.';
}

bool is_dotted_host(std::string_view host) {
    return host.find('.') != std::string_view::npos && host.front() != '.' && host.back() != '.' &&
           std::all_of(host.begin(), host.end(), is_host_char);
}

}  // namespace

std::optional<std::string> normalize_browser_url(std::string_view raw) {
    const std::string_view trimmed = util::trim_white_space(raw);
    if (trimmed.empty() || has_inner_white_space(trimmed)) {
        return std::nullopt;
    }
    const std::string test = ascii_lower(trimmed);
    std::string working;
    if (test.starts_with("https://") || test.starts_with("http://")) {
        working = trimmed;
    } else {
        if (test.find("://") != std::string::npos || test.starts_with("about:") ||
            test.starts_with("data:") || test.starts_with("javascript:")) {
            return std::nullopt;
        }
        std::string_view host = trimmed.substr(0, trimmed.find_first_of("/?#"));
        host = host.substr(0, host.find(':'));
        if (ascii_lower(host) == "localhost" || is_strict_ipv4(host)) {
            working = "http://" + std::string(trimmed);
        } else if (is_dotted_host(host)) {
            working = "https://" + std::string(trimmed);
        } else {
            return std::nullopt;
        }
    }

    working.erase(std::min(working.find_first_of("?#"), working.size()));

    const auto scheme_end = working.find("://");
    if (scheme_end != std::string::npos) {
        const std::size_t host_start = scheme_end + 3;
        const std::size_t host_end = std::min(working.find('/', host_start), working.size());
        const auto at =
            std::string_view(working).substr(host_start, host_end - host_start).rfind('@');
        if (at != std::string_view::npos) {
            working.erase(host_start, at + 1);
        }
    }

    if (working.size() > MAX_URL_BYTES) {
        std::size_t cut = MAX_URL_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(working[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        working.resize(cut);
    }
    return working;
}

}  // namespace velmor::browser_url
