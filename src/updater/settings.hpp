#pragma once
// The updater's settings as the configuration gives them, and the check every updater makes of
// them before anything else. Built by every build, also one without the updater itself.

#include <string>
#include <vector>

#include "updater/http_client.hpp"
#include "updater/manifest.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::updater {

inline constexpr const char* kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr const char* kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Every request ends. A manifest is small: it comes within a minute or not at all. A download
// may be large and the line slow: up to two hours, as long as a kilobyte a second arrives.
inline constexpr RequestLimits kManifestLimits{
    .connect_seconds = 30, .low_speed_bytes = 64, .low_speed_seconds = 30, .total_seconds = 60};
inline constexpr RequestLimits kDownloadLimits{.connect_seconds = 30,
                                               .low_speed_bytes = 1024,
                                               .low_speed_seconds = 120,
                                               .total_seconds = 2 * 60 * 60};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;           // base64
    bool allow_insecure = false;  // plain http for endpoints, downloads and redirects
    std::string current_version;
    Platform platform{"linux", "x86_64", "deb"};
    std::string ca_file;  // trust anchors instead of the system's; empty: the system's
    // Never read from the configuration; only the tests shorten them.
    RequestLimits manifest_limits = kManifestLimits;
    RequestLimits download_limits = kDownloadLimits;
};

// The updater section of the configuration: `endpoints` (list of texts), `pubkey` (text) and
// `dangerousInsecureTransportProtocol` (boolean); every member may be absent.
util::Result<UpdaterSettings> read_updater_settings(const util::Json& section,
                                                    std::string current_version);

// Refuses settings without endpoints (kNoEndpoints) or with an endpoint that is not https unless
// insecure transport is allowed (kInsecureEndpoint).
util::Status check_endpoints(const UpdaterSettings& settings);

}  // namespace velmor::updater
