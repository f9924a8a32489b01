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
#include "updater/settings.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::updater {

inline constexpr std::size_t kMaxDownloadBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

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
