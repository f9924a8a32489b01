#pragma once
// The version a downloaded package says it is, read only once its signature is verified: the
// installer must be the release that was offered, and newer than the running agent.
//
// On this desktop the package is a Debian package and its version is the `Version` field of its
// control file, read by the system's own package tool (dpkg-deb, always present where a Debian
// package can be installed), run without a shell. On Windows the installer's version would come
// from the installer itself through the system's API: the ProductVersion property of an MSI
// package, the file version of an executable installer's version resource; the comparison below
// stays the same.

#include <string>

#include "updater/version.hpp"
#include "util/result.hpp"

namespace velmor::updater {

inline constexpr const char* kPackageVersionUnreadable = "The package's version could not be read";

// The package's own version text, as its control file gives it.
util::Result<std::string> read_package_version(const std::string& path);

// Refuses a package whose version is not newer than the running version, or is not the offered
// one; the text says which.
util::Status check_package_version(const std::string& package_version, const Version& offered,
                                   const Version& running);

}  // namespace velmor::updater
