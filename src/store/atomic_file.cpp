#include "store/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmor::store {
namespace {

std::string errno_text(int error) {
    return std::strerror(error);
}

util::Error failure(std::string_view what, const std::filesystem::path& path, int error) {
    return util::err(std::string(what) + " " + path.string() + ": " + errno_text(error));
}

// Closes the descriptor and removes the temporary file unless it was renamed into place.
class TempFile {
  public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        close_fd();
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    int close_fd() {
        int rc = 0;
        if (fd_ >= 0) {
            rc = ::close(fd_);
            fd_ = -1;
        }
        return rc;
    }
    void commit() { committed_ = true; }

  private:
    int fd_;
    std::string path_;
    bool committed_ = false;
};

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempSuffix = 6;  // the characters mkostemp() puts in place of XXXXXX

// ".NAME.tmp-XXXXXX"
bool is_temp_name(std::string_view name) {
    if (name.size() < 2 + kTempMark.size() + kTempSuffix || name.front() != '.') {
        return false;
    }
    const auto mark = name.size() - kTempSuffix - kTempMark.size();
    if (name.substr(mark, kTempMark.size()) != kTempMark) {
        return false;
    }
    for (const char c : name.substr(name.size() - kTempSuffix)) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t remove_temp_files(const std::filesystem::path& dir,
                              std::filesystem::file_time_type written_before) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(
        dir, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        std::error_code type_ec;
        std::error_code time_ec;
        if (entry.is_regular_file(type_ec) && !entry.is_symlink(type_ec) &&
            is_temp_name(entry.path().filename().string()) &&
            entry.last_write_time(time_ec) < written_before && !time_ec &&
            ::unlink(entry.path().c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

util::Status create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) {
        return util::ok_status();
    }
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) {
        return util::ok_status();
    }
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        auto parent = create_private_dirs(dir.parent_path());
        if (!parent.ok()) {
            return parent;
        }
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure("could not create", dir, errno);
    }
    return util::ok_status();
}

util::Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    const auto dir = path.parent_path();
    if (auto made = create_private_dirs(dir); !made.ok()) {
        return made;
    }
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on `"." + std::string` at -O2.
    std::string temp_name(1, '.');
    temp_name.append(path.filename().string()).append(".tmp-XXXXXX");
    std::string pattern = (dir / temp_name).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        return failure("could not create a temporary file for", path, errno);
    }
    TempFile temp(fd, pattern);
    if (::fchmod(temp.fd(), 0600) != 0 || !write_all(temp.fd(), contents) ||
        ::fsync(temp.fd()) != 0) {
        return failure("could not write", path, errno);
    }
    if (temp.close_fd() != 0) {
        return failure("could not write", path, errno);
    }
    if (::rename(temp.path().c_str(), path.c_str()) != 0) {
        return failure("could not replace", path, errno);
    }
    temp.commit();
    // Make the rename itself durable; a failure here leaves the new file in place.
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return util::ok_status();
}

}  // namespace velmor::store
