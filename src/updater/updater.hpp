#pragma once
// The self-updater: asks the configured release endpoints for a newer release, downloads it,
// verifies its signature and hands the verified installer to the desktop.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "updater/manifest.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::updater {

inline constexpr const char* kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr const char* kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{512} << 20;

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;           // base64
    bool allow_insecure = false;  // plain http for endpoints, downloads and redirects
    std::string current_version;
    Platform platform{"linux", "x86_64", "deb"};
    std::string ca_file;  // trust anchors instead of the system's; empty: the system's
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

class Updater {
  public:
    // Refuses settings without endpoints or with an endpoint that is not https (unless insecure
    // transport is allowed).
    static util::Result<Updater> build(UpdaterSettings settings);

    // The newest release when it is newer than the running version, else none. The endpoints are
    // asked in order; when none answers a valid manifest, fails with the last error met.
    util::Result<std::optional<Release>> check() const;

    // The release's download, returned only once its signature is verified.
    util::Result<std::vector<std::uint8_t>> download_verified(const Release& release) const;

    // Writes the verified installer to a private temporary file, hands it to the default
    // handler and, once the launch is reported, ends the process.
    util::Status install(const Release& release, std::span<const std::uint8_t> verified,
                         const InstallHooks& hooks) const;

    const UpdaterSettings& settings() const { return settings_; }

  private:
    explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}
    UpdaterSettings settings_;
};

}  // namespace velmor::updater
