#include "updater/installer_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::updater {
namespace {

std::string temp_base() {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] == '/') {
            return value;
        }
    }
    return "/tmp";
}

util::Status write_all(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return util::err(std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return util::ok_status();
}

}  // namespace

bool is_debian_package(std::span<const std::uint8_t> data) {
    constexpr std::string_view kMagic = "!<arch>\ndebian-binary";
    return data.size() >= kMagic.size() &&
           std::equal(kMagic.begin(), kMagic.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string installer_file_name(const Version& version) {
    return "velmordesk-agent_" + version.to_string() + "_amd64.deb";
}

util::Result<PrivateFile> PrivateFile::create(const std::string& file_name) {
    std::string pattern = temp_base() + "/velmordesk-update-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {  // created with mode 0700
        return util::err(std::strerror(errno));
    }
    const std::string folder(buffer.data());
    std::string path = folder + "/" + file_name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const std::string failure = std::strerror(errno);
        ::rmdir(folder.c_str());
        return util::err(failure);
    }
    return PrivateFile(fd, std::move(path));
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, {})),
      head_(other.head_),
      head_size_(other.head_size_) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
        head_ = other.head_;
        head_size_ = other.head_size_;
    }
    return *this;
}

PrivateFile::~PrivateFile() {
    discard();
}

void PrivateFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        remove_private_installer(path_);
        path_.clear();
    }
}

util::Status PrivateFile::append(std::span<const std::uint8_t> piece) {
    if (fd_ < 0) {
        return util::err(std::strerror(EBADF));
    }
    const std::size_t copied = std::min(piece.size(), head_.size() - head_size_);
    std::copy_n(piece.begin(), copied, head_.begin() + static_cast<std::ptrdiff_t>(head_size_));
    head_size_ += copied;
    return write_all(fd_, piece);
}

util::Status PrivateFile::finish() {
    if (fd_ < 0) {
        return util::err(std::strerror(EBADF));
    }
    util::Status done = util::ok_status();
    if (::fsync(fd_) != 0) {
        done = util::err(std::strerror(errno));
    }
    if (::close(std::exchange(fd_, -1)) != 0 && done.ok()) {
        done = util::err(std::strerror(errno));
    }
    return done;
}

void remove_private_installer(const std::string& path) {
    ::unlink(path.c_str());
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        ::rmdir(path.substr(0, slash).c_str());
    }
}

}  // namespace velmor::updater
