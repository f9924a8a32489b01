#pragma once
// The installer on disk: the download is written as it arrives into a fresh folder that only
// this user can enter, under a name that says its type; it is handed on only once verified.

#include <array>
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

// A private file: a folder (mode 0700) of its own under $XDG_RUNTIME_DIR, else $TMPDIR, else
// /tmp, and the file (mode 0600) in it. The file and its folder are removed when this goes,
// unless `keep` handed the file on.
class PrivateFile {
  public:
    static util::Result<PrivateFile> create(const std::string& file_name);

    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&& other) noexcept;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    util::Status append(std::span<const std::uint8_t> piece);
    // Flushes the file to the disk and closes it.
    util::Status finish();

    const std::string& path() const { return path_; }
    // The first bytes written (up to 64).
    std::span<const std::uint8_t> head() const { return {head_.data(), head_size_}; }
    // Leaves the file and its folder in place for whoever it was handed to.
    void keep() { path_.clear(); }

  private:
    PrivateFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void discard();

    int fd_ = -1;
    std::string path_;
    std::array<std::uint8_t, 64> head_{};
    std::size_t head_size_ = 0;
};

// Removes the file and its folder.
void remove_private_installer(const std::string& path);

}  // namespace velmor::updater
