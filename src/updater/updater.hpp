#pragma once
// The self-updater: asks the configured release endpoints for a newer release, downloads it,
// verifies its signature and hands the verified installer to the desktop.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "updater/http_client.hpp"
#include "updater/installer_file.hpp"
#include "updater/manifest.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::updater {

inline constexpr const char* kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr const char* kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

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

// What installing needs from the desktop: open a file with the default application of its type,
// then end the process.
enum class Launch { Launched, NoHandler, Failed };
struct InstallHooks {
    std::function<Launch(const std::string& path)> open_with_default_handler;
    std::function<void()> end_process;
};

// A download whose signature is verified, in its private file, with the release it was offered
// as. The file goes with it unless it was handed to the installer.
struct VerifiedPackage {
    Release release;
    PrivateFile file;
};

class Updater {
  public:
    // Refuses settings without endpoints or with an endpoint that is not https (unless insecure
    // transport is allowed).
    static util::Result<Updater> build(UpdaterSettings settings);

    // The newest release when it is newer than the running version, else none. The endpoints are
    // asked in order; when none answers a valid manifest, fails with the last error met.
    util::Result<std::optional<Release>> check() const;

    // Downloads the release into a private file as it arrives and answers the file only once
    // its signature is verified; a failed or refused download leaves no file behind.
    util::Result<VerifiedPackage> download_verified(const Release& release) const;

    // Checks that the verified package is an installer of this desktop and is the offered
    // release, newer than the running one; hands it to the default handler and, once the launch
    // is reported, ends the process. On a failure the file is removed.
    util::Status install(VerifiedPackage package, const InstallHooks& hooks) const;

    const UpdaterSettings& settings() const { return settings_; }

  private:
    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
    UpdaterSettings settings_;
};

}  // namespace velmor::updater
