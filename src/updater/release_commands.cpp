/*
 * Runs the two release commands on top of Updater. check_update reports a newer release's version
 * and notes. install_update carries that release through download, verification and install. Each
 * call builds a fresh updater from the settings and turns any failure into its error text.
 */
#include "updater/release_commands.hpp"

#include "util/json_write.hpp"

namespace velmor::updater {

void write_json(std::string& out, const OfferedRelease& offered) {
    util::JsonObject(out).member("version", offered.version).member("notes", offered.notes).close();
}

util::Result<std::optional<OfferedRelease>> check_update(const UpdaterSettings& settings) {
    // Building can fail on the settings before any endpoint is asked.
    auto updater = Updater::build(settings);
    if (!updater.ok()) {
        return util::err(updater.error());
    }
    auto release = updater->check();
    if (!release.ok()) {
        return util::err(release.error());
    }
    // No newer release is a success carrying an empty optional, not an error.
    if (!release->has_value()) {
        return std::optional<OfferedRelease>();
    }
    const Release& offered = **release;
    return std::optional<OfferedRelease>(
        OfferedRelease{offered.version.to_string(), offered.notes});
}

util::Status install_update(const UpdaterSettings& settings, const InstallHooks& hooks) {
    auto updater = Updater::build(settings);
    if (!updater.ok()) {
        return util::err(updater.error());
    }
    auto release = updater->check();
    if (!release.ok()) {
        return util::err(release.error());
    }
    if (!release->has_value()) {
        return util::ok_status();
    }
    // Only a download that passed verification is handed to install, together with the same
    // release.
    auto verified = updater->download_verified(**release);
    if (!verified.ok()) {
        return util::err(verified.error());
    }
    if (auto installed = updater->install(**release, *verified, hooks); !installed.ok()) {
        return util::err(installed.error());
    }
    return util::ok_status();  // reached only when the hooks did not end the process
}

}  // namespace velmor::updater
