/*
 * Checks a package's declared version against the offered release and the running agent. It is
 * accepted only when it parses, is strictly newer than the running version, and equals the offered
 * version including its build part.
 */
#include "updater/package_version.hpp"

namespace velmor::updater {

util::Status check_package_version(const std::string& package_version, const Version& offered,
                                   const Version& running) {
    const auto version = parse_version(package_version);
    // Unparsable text skips this test and is refused by the next one as not the offered version.
    if (version && compare_versions(*version, running) <= 0) {
        return util::err("The package is version " + package_version +
                         ", which is not newer than the running version " + running.to_string());
    }
    // The same release, build part included.
    if (!version || compare_versions(*version, offered) != 0 || version->build != offered.build) {
        return util::err("The package is version " + package_version +
                         ", not the offered version " + offered.to_string());
    }
    return util::ok_status();
}

}  // namespace velmor::updater
