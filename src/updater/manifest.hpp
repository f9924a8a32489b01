#pragma once
// The release manifest an endpoint answers: version, notes, pub_date, and for this platform the
// download's url and signature (under "platforms", keyed "<target>-<arch>", or at the top level).

#include <optional>
#include <string>
#include <string_view>

#include "updater/version.hpp"
#include "util/result.hpp"

namespace velmor::updater {

inline constexpr const char* kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";

struct Platform {
    std::string target;       // "linux"
    std::string arch;         // "x86_64"
    std::string bundle_type;  // "deb"
};

struct Release {
    Version version;
    std::string version_text;          // as the manifest wrote it
    std::optional<std::string> notes;  // none when the manifest has none
    std::string pub_date;              // empty when absent
    std::string url;
    std::string signature;
};

util::Result<Release> parse_manifest(std::string_view json, const Platform& platform);

// The endpoint address with "{{current_version}}", "{{target}}", "{{arch}}" and
// "{{bundle_type}}" filled in.
std::string fill_placeholders(std::string endpoint, const std::string& current_version,
                              const Platform& platform);

}  // namespace velmor::updater
