#include "store/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace velmor::store {
namespace {

std::string errno_text(int error) {
    return std::strerror(error);
}

util::Error failure(std::string_view what, const std::filesystem::path& path, int error) {
    return util::err(std::string(what) + " " + path.string() + ": " + errno_text(error));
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

std::string temp_prefix(const std::filesystem::path& path) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on `"." + std::string` at -O2.
    std::string name(1, '.');
    name.append(path.filename().string()).append(kTempMark);
    return name;
}

}  // namespace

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

util::Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
    auto failed = [&](int error) {
        return util::err("could not read " + path.string() + ": " + errno_text(error));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return failed(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return util::err("could not read " + path.string() + ": not a regular file");
    }
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            text.resize(text.size() + 65536);
        }
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return failed(error);
        }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(have);
    return std::optional<std::string>(std::move(text));
}

void remove_temp_files_of(const std::filesystem::path& path) {
    const std::string prefix = temp_prefix(path);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + kTempSuffix && name.rfind(prefix, 0) == 0 &&
            is_temp_name(name)) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
}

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

util::Result<FileReplacement> FileReplacement::prepare(const std::filesystem::path& path,
                                                       std::string_view contents, SyncFn sync) {
    const auto dir = path.parent_path();
    if (auto made = create_private_dirs(dir); !made.ok()) {
        return made.failure();
    }
    std::string pattern = (dir / (temp_prefix(path) + "XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        return failure("could not create a temporary file for", path, errno);
    }
    FileReplacement replacement(fd, std::move(pattern), path);
    if (::fchmod(fd, 0600) != 0 || !write_all(fd, contents) || sync(fd) != 0) {
        return failure("could not write", path, errno);
    }
    return replacement;
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      renamed_(std::exchange(other.renamed_, true)) {}

FileReplacement::~FileReplacement() {
    (void)close_fd();
    if (!renamed_) {
        ::unlink(temp_.c_str());
    }
}

util::Status FileReplacement::append(std::string_view more) {
    if (fd_ < 0 || !write_all(fd_, more)) {
        return failure("could not write", target_, fd_ < 0 ? EBADF : errno);
    }
    return util::ok_status();
}

util::Status FileReplacement::rename_into_place() {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        return failure("could not replace", target_, errno);
    }
    renamed_ = true;
    return util::ok_status();
}

int FileReplacement::take_fd() {
    return std::exchange(fd_, -1);
}

util::Status FileReplacement::close_fd() {
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0) {
        return failure("could not write", target_, errno);
    }
    return util::ok_status();
}

void sync_folder(const std::filesystem::path& dir) {
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

util::Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    auto replacement = FileReplacement::prepare(path, contents);
    if (!replacement.ok()) {
        return replacement.failure();
    }
    if (auto closed = replacement->close_fd(); !closed.ok()) {
        return closed;
    }
    if (auto renamed = replacement->rename_into_place(); !renamed.ok()) {
        return renamed;
    }
    // Make the rename itself durable; a failure here leaves the new file in place.
    sync_folder(path.parent_path());
    return util::ok_status();
}

}  // namespace velmor::store
