#pragma once
// The release logic behind `check_update`, `install_update` and the updater plugin's operations:
// each call builds its own updater from the settings and answers a value or the updater error's
// display text. A build without the updater (release_logic_none.cpp) checks the settings as every
// updater does first and answers that check's refusal, or else `kNoUpdaterText`.

#include <optional>
#include <string>
#include <utility>

#include "updater/updater.hpp"
#include "util/json_write.hpp"
#include "util/result.hpp"

namespace velmor::updater {

// The release commands' answer past the settings' check in a build without the updater.
inline constexpr const char* kNoUpdaterText =
    "This build has no updater: releases cannot be checked or installed here.";

// A newer release on offer, as the page sees it.
struct OfferedRelease {
    std::string version;
    std::optional<std::string> notes;
};
// {"version": ..., "notes": text or null}
inline void write_json(std::string& out, const OfferedRelease& offered) {
    util::JsonObject(out).member("version", offered.version).member("notes", offered.notes).close();
}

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
    virtual util::Result<std::optional<OfferedRelease>> check_update() const;
    // `install_update`: returns only when nothing was installed or the install failed.
    virtual util::Status install_update() const;

    const UpdaterSettings& settings() const { return settings_; }
    const InstallHooks& hooks() const { return hooks_; }

  private:
    UpdaterSettings settings_;
    InstallHooks hooks_;
};

}  // namespace velmor::updater
