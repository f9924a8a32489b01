// The permission set's window matcher against a plain dynamic-programming matcher, on a pattern
// and a label split from arbitrary bytes; and the permission set reader on the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/permissions.hpp"

using namespace velmor;

namespace {

// matches[i][j]: the first i characters of the pattern match the first j of the text.
bool reference_match(std::string_view pattern, std::string_view text) {
    const std::size_t width = text.size() + 1;
    std::vector<char> matches((pattern.size() + 1) * width, 0);
    auto at = [&](std::size_t i, std::size_t j) -> char& { return matches[i * width + j]; };
    at(0, 0) = 1;
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        const char p = pattern[i - 1];
        for (std::size_t j = 0; j <= text.size(); ++j) {
            if (p == '*') {
                at(i, j) = at(i - 1, j) || (j > 0 && at(i, j - 1));
            } else {
                at(i, j) = j > 0 && at(i - 1, j - 1) && (p == '?' || p == text[j - 1]);
            }
        }
    }
    return at(pattern.size(), text.size()) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto split = bytes.find('\0');
    const auto pattern = bytes.substr(0, split);
    const auto text =
        split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
    // The reference takes time and memory of pattern length times text length.
    if (pattern.size() <= 300 && text.size() <= 300) {
        if (shell::wildcard_match(pattern, text) != reference_match(pattern, text)) {
            std::abort();
        }
    }
    const auto set = shell::PermissionSet::parse(bytes);
    if (set.ok() && set->size() > 0) {
        (void)set->check("window", "close", "main", true);
    }
    return 0;
}
