#pragma once
// The installer on disk: written only after verification, into a fresh folder that only this
// user can enter, under a name that says its type.

#include <cstdint>
#include <span>
#include <string>

#include "updater/version.hpp"
#include "util/result.hpp"

namespace velmor::updater {

inline constexpr const char* kInstallFailed = "Failed to install package";
inline constexpr const char* kNoHandler = "no application is associated with the installer";

// A Debian package starts with an ar archive whose first member is "debian-binary".
bool is_debian_package(std::span<const std::uint8_t> data);

// "velmordesk-agent_0.4.0_amd64.deb"
std::string installer_file_name(const Version& version);

// Creates a folder (mode 0700) under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp, and writes the
// file (mode 0600) into it; answers the file's path.
util::Result<std::string> write_private_installer(std::span<const std::uint8_t> data,
                                                  const std::string& file_name);

// Removes the file and its folder.
void remove_private_installer(const std::string& path);

}  // namespace velmor::updater
