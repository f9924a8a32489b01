#pragma once
// Semantic versions (major.minor.patch, an optional pre-release and build part) and their order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
    std::string build;             // ignored by the order

    std::string to_string() const;
};

// Parses "1.2.3", "1.2.3-beta.1+build.5"; a leading "v" is accepted. None for anything else.
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as a orders before, equal to or after b (build part ignored).
int compare_versions(const Version& a, const Version& b);

}  // namespace velmor::updater
