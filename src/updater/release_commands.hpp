#pragma once
// The bodies of the release commands `check_update` and `install_update`: each builds its own
// updater from the settings and answers a value or the updater error's display text.

#include <optional>
#include <string>

#include "updater/updater.hpp"
#include "util/result.hpp"

namespace velmor::updater {

// What the updater plugin puts under management for the release commands: its settings and the
// desktop's install hooks.
struct ReleaseCommandState {
    UpdaterSettings settings;
    InstallHooks hooks;
};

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

}  // namespace velmor::updater
