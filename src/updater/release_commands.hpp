#pragma once
// The bodies of the release commands `check_update` and `install_update`: each builds its own
// updater from the settings and answers compact JSON or the updater error's display text.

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

// null when no newer release is offered, else {"version": ..., "notes": text or null}.
util::Result<std::string> check_update(const UpdaterSettings& settings);

// null when no newer release is offered; otherwise downloads, verifies and installs it, and the
// install hooks end the process once the installer has started.
util::Result<std::string> install_update(const UpdaterSettings& settings,
                                         const InstallHooks& hooks);

}  // namespace velmor::updater
