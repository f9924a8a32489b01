#include "updater/release_commands.hpp"

#include "util/json_read.hpp"

namespace velmor::updater {

util::Result<std::string> check_update(const UpdaterSettings& settings) {
    auto updater = Updater::build(settings);
    if (!updater.ok()) {
        return util::err(updater.error());
    }
    auto release = updater->check();
    if (!release.ok()) {
        return util::err(release.error());
    }
    if (!release->has_value()) {
        return std::string("null");
    }
    const Release& offered = **release;
    util::OrderedJson info;
    info["version"] = offered.version.to_string();
    info["notes"] = offered.notes ? util::OrderedJson(*offered.notes) : util::OrderedJson(nullptr);
    return info.dump();
}

util::Result<std::string> install_update(const UpdaterSettings& settings,
                                         const InstallHooks& hooks) {
    auto updater = Updater::build(settings);
    if (!updater.ok()) {
        return util::err(updater.error());
    }
    auto release = updater->check();
    if (!release.ok()) {
        return util::err(release.error());
    }
    if (!release->has_value()) {
        return std::string("null");
    }
    auto verified = updater->download_verified(**release);
    if (!verified.ok()) {
        return util::err(verified.error());
    }
    if (auto installed = updater->install(**release, *verified, hooks); !installed.ok()) {
        return util::err(installed.error());
    }
    return std::string("null");  // reached only when the hooks did not end the process
}

}  // namespace velmor::updater
