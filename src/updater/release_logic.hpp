#pragma once
// The release logic behind `check_update`, `install_update` and the updater plugin's operations:
// each call builds its own updater from the settings and answers a value or the updater error's
// display text.

#include <optional>
#include <string>
#include <utility>

#include "updater/updater.hpp"
#include "util/result.hpp"

namespace velmor::updater {

// A newer release on offer, as the page sees it.
struct OfferedRelease {
    std::string version;
    std::optional<std::string> notes;
};
// {"version": ..., "notes": text or null}
void write_json(std::string& out, const OfferedRelease& offered);

// Nothing when no newer release is offered.
util::Result<std::optional<OfferedRelease>> check_update(const UpdaterSettings& settings);

// The updater for `settings` and the release its endpoints offer now, if any.
struct CheckedRelease {
    Updater updater;
    std::optional<Release> release;
};
util::Result<CheckedRelease> check_with(const UpdaterSettings& settings);

// Nothing to do when no newer release is offered; otherwise downloads, verifies and installs it,
// and the install hooks end the process once the installer has started.
util::Status install_update(const UpdaterSettings& settings, const InstallHooks& hooks);

// The updater's settings from the configuration and the desktop's install hooks, made once at
// start and shared by the release commands and the updater plugin.
class ReleaseLogic {
  public:
    ReleaseLogic(UpdaterSettings settings, InstallHooks hooks)
        : settings_(std::move(settings)), hooks_(std::move(hooks)) {}
    virtual ~ReleaseLogic() = default;

    // `check_update`: nothing when no newer release is offered.
    virtual util::Result<std::optional<OfferedRelease>> check_update() const {
        return updater::check_update(settings_);
    }
    // `install_update`: returns only when nothing was installed or the install failed.
    virtual util::Status install_update() const {
        return updater::install_update(settings_, hooks_);
    }

    const UpdaterSettings& settings() const { return settings_; }
    const InstallHooks& hooks() const { return hooks_; }

  private:
    UpdaterSettings settings_;
    InstallHooks hooks_;
};

}  // namespace velmor::updater
