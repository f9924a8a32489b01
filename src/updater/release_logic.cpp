/*
 * Shares the build-and-check step through check_with. It returns the updater together with the
 * release it found, so install_update downloads and installs with the same updater that checked.
 * The ReleaseLogic members forward to the free functions with the settings and hooks stored at
 * construction.
 */
#include "updater/release_logic.hpp"

#include <utility>

namespace velmor::updater {

util::Result<CheckedRelease> check_with(const UpdaterSettings& settings) {
    auto updater = Updater::build(settings);
    if (!updater.ok()) {
        // failure() passes the build error on unchanged; the check that follows never runs.
        return updater.failure();
    }
    auto release = updater->check();
    if (!release.ok()) {
        return release.failure();
    }
    // Both results are moved out because neither is used after this point.
    return CheckedRelease{std::move(updater).value(), std::move(release).value()};
}

util::Result<std::optional<OfferedRelease>> check_update(const UpdaterSettings& settings) {
    auto checked = check_with(settings);
    if (!checked.ok()) {
        return checked.failure();
    }
    // An empty release means the endpoints offer nothing newer. That is answered as an empty
    // optional, not as an error.
    if (!checked->release) {
        return std::optional<OfferedRelease>();
    }
    const Release& offered = *checked->release;
    return std::optional<OfferedRelease>(
        OfferedRelease{offered.version.to_string(), offered.notes});
}

util::Status install_update(const UpdaterSettings& settings, const InstallHooks& hooks) {
    auto checked = check_with(settings);
    if (!checked.ok()) {
        return checked.failure();
    }
    if (!checked->release) {
        return util::ok_status();
    }
    const Updater& updater = checked->updater;
    const Release& release = *checked->release;
    auto verified = updater.download_verified(release);
    if (!verified.ok()) {
        return verified.failure();
    }
    // The verified download is moved into install since nothing uses it afterwards.
    if (auto installed = updater.install(std::move(verified).value(), hooks); !installed.ok()) {
        return installed.failure();
    }
    return util::ok_status();  // reached only when the hooks did not end the process
}

util::Result<std::optional<OfferedRelease>> ReleaseLogic::check_update() const {
    // Qualified name needed: inside the member, an unqualified check_update would find this member
    // itself and recurse.
    return updater::check_update(settings_);
}

util::Status ReleaseLogic::install_update() const {
    // Qualified for the same reason as above.
    return updater::install_update(settings_, hooks_);
}

}  // namespace velmor::updater
