#include "updater/release_logic.hpp"

#include <utility>

#include "util/json_write.hpp"

namespace velmor::updater {

void write_json(std::string& out, const OfferedRelease& offered) {
    util::JsonObject(out).member("version", offered.version).member("notes", offered.notes).close();
}

util::Result<CheckedRelease> check_with(const UpdaterSettings& settings) {
    auto updater = Updater::build(settings);
    if (!updater.ok()) {
        return util::err(updater.error());
    }
    auto release = updater->check();
    if (!release.ok()) {
        return util::err(release.error());
    }
    return CheckedRelease{std::move(updater).value(), std::move(release).value()};
}

util::Result<std::optional<OfferedRelease>> check_update(const UpdaterSettings& settings) {
    auto checked = check_with(settings);
    if (!checked.ok()) {
        return util::err(checked.error());
    }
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
        return util::err(checked.error());
    }
    if (!checked->release) {
        return util::ok_status();
    }
    const Updater& updater = checked->updater;
    const Release& release = *checked->release;
    auto verified = updater.download_verified(release);
    if (!verified.ok()) {
        return util::err(verified.error());
    }
    if (auto installed = updater.install(std::move(verified).value(), hooks); !installed.ok()) {
        return util::err(installed.error());
    }
    return util::ok_status();  // reached only when the hooks did not end the process
}

}  // namespace velmor::updater
