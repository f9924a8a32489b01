// The release logic of a build without the updater: neither command can check or install a
// release. The settings are checked first, as every updater checks them, so that a configuration
// the updater refuses gets the updater's own answer in both builds.
#include <utility>

#include "updater/release_logic.hpp"

namespace velmor::updater {
namespace {

util::Error without_updater(const UpdaterSettings& settings) {
    auto usable = check_endpoints(settings);
    if (!usable.ok()) {
        return std::move(usable).failure();
    }
    return util::err(kNoUpdaterText);
}

}  // namespace

util::Result<std::optional<OfferedRelease>> ReleaseLogic::check_update() const {
    return without_updater(settings_);
}

util::Status ReleaseLogic::install_update() const {
    return without_updater(settings_);
}

}  // namespace velmor::updater
