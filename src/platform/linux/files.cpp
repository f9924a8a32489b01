// Files over POSIX calls.
#include "platform/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmor::platform {
namespace {

// Builds an error from an errno value the caller has already captured, before any other call can
// change it.
util::Error system_failure(int error) {
    return util::err(std::strerror(error));
}

}  // namespace

// Reads errno at the time of the call, so it describes the last failing call only if nothing in
// between has set errno.
std::string last_error_text() {
    return std::strerror(errno);
}

// Returns 0 or -1 with errno set; fsync also flushes metadata such as size and times, which
// flush_file_data skips where it is not needed to read the data back.
int flush_file(FileHandle file) {
    return ::fsync(file);
}

int flush_file_data(FileHandle file) {
    return ::fdatasync(file);
}

util::Status write_all(FileHandle file, std::string_view data) {
    // A negative handle reports EBADF without making a system call.
    if (file < 0) {
        return system_failure(EBADF);
    }
    while (!data.empty()) {
        // write may take only part of the data; the loop drops what was written and retries with
        // the rest, and it restarts after an interruption by a signal.
        const ssize_t n = ::write(file, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return system_failure(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return util::ok_status();
}

util::Result<std::size_t> read_some(FileHandle file, char* into, std::size_t size) {
    for (;;) {
        // A result of 0 means end of file (or a size of 0); an interruption by a signal is
        // retried.
        const ssize_t n = ::read(file, into, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return system_failure(errno);
        }
    }
}

util::Result<std::uint64_t> file_size(FileHandle file) {
    // Also moves the file offset to the end, so a later read or write without O_APPEND starts
    // there.
    const off_t end = ::lseek(file, 0, SEEK_END);
    if (end < 0) {
        return system_failure(errno);
    }
    return static_cast<std::uint64_t>(end);
}

util::Status cut_file(FileHandle file, std::uint64_t length) {
    if (::ftruncate(file, static_cast<off_t>(length)) != 0) {
        return system_failure(errno);
    }
    return util::ok_status();
}

util::Result<std::uint64_t> file_space(FileHandle file) {
    struct stat st {};
    if (::fstat(file, &st) != 0) {
        return system_failure(errno);
    }
    // st_blocks counts 512-byte units whatever the file system's block size: a 100-byte file in
    // one 4 KiB block gives max(100, 4096) = 4096, and a sparse 1 MiB file with no blocks gives
    // its 1 MiB length.
    return std::max(static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::uint64_t>(st.st_blocks) * 512);
}

util::Result<bool> reserve_space(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    for (;;) {
        // FALLOC_FL_KEEP_SIZE allocates the blocks without changing the file's length. Running out
        // of space, quota or size limit is an error; any other failure yields false.
        if (::fallocate(file, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                        static_cast<off_t>(length)) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
            return system_failure(errno);
        }
        return false;  // not kept by this file system
    }
}

util::Status close_file(FileHandle file) {
    if (::close(file) != 0) {
        return system_failure(errno);
    }
    return util::ok_status();
}

FileHandle duplicate_file(FileHandle file) {
    return ::dup(file);
}

void append_from_now_on(FileHandle file) {
    ::fcntl(file, F_SETFL, O_APPEND);  // and no longer non-blocking
}

util::Status make_owner_only(FileHandle file) {
    if (::fchmod(file, 0600) != 0) {
        return system_failure(errno);
    }
    return util::ok_status();
}

AppendFile open_for_appending(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes a
    // symbolic link as the last component fail with ELOOP.
    constexpr int kFlags = O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    AppendFile found;
    found.handle = ::open(path.c_str(), O_RDWR | kFlags);
    found.writable = found.handle >= 0;
    // Without write permission the file is still opened read-only so that its contents can be
    // read; writable stays false.
    if (found.handle < 0 && (errno == EACCES || errno == EROFS)) {
        found.handle = ::open(path.c_str(), O_RDONLY | kFlags);  // read it, then replace it
    }
    if (found.handle < 0) {
        switch (errno) {
            // A missing file is neither unusable nor an error; only the handle is -1.
            case ENOENT:
                break;
            case ELOOP:
                found.unusable = "link";
                break;
            case EISDIR:
                found.unusable = "folder";
                break;
            case EACCES:
            case EPERM:
                found.unusable = "unreadable";
                break;
            case ENXIO:  // a socket
            case ENODEV:
                found.unusable = "special";
                break;
            default:
                found.error = std::strerror(errno);
        }
        return found;
    }
    struct stat st {};
    if (::fstat(found.handle, &st) != 0) {
        found.unusable = "unreadable";
    } else if (S_ISFIFO(st.st_mode)) {
        found.unusable = "fifo";
    } else if (S_ISDIR(st.st_mode)) {
        found.unusable = "folder";
    } else if (!S_ISREG(st.st_mode)) {
        found.unusable = "special";
    } else if (st.st_uid != ::geteuid()) {
        found.unusable = "foreign";  // another user could have put events in it
    }
    if (found.unusable != nullptr) {
        ::close(std::exchange(found.handle, -1));
        return found;
    }
    ::fcntl(found.handle, F_SETFL, O_APPEND);  // no longer non-blocking
    return found;
}

util::Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
    auto failed = [&](int error) {
        return util::err("could not read " + path.string() + ": " + std::strerror(error));
    };
    // Non-blocking so that opening a FIFO placed at the path does not hang; fstat below then
    // rejects anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            // A missing file is an empty optional, not an error.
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
    // Sized from fstat, then grown by 64 KiB whenever full, so a file that grew after fstat is
    // still read whole: a 10-byte file reads 10, grows to 65546, gets 0 at end of file and is cut
    // back to 10.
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

util::Result<TempFile> create_temp_file(const std::filesystem::path& pattern) {
    std::string name = pattern.string();
    // mkostemp fills in the trailing XXXXXX of the pattern in place, so name then holds the path
    // of the created file.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        return system_failure(errno);
    }
    return TempFile{fd, std::filesystem::path(std::move(name))};
}

util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces the target atomically when both paths are on one file system.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return system_failure(errno);
    }
    return util::ok_status();
}

util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          FileHandle& /*held*/) {
    return replace_file(from, to);  // a file held open is replaced all the same
}

MoveAside move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::string& error) {
    // RENAME_NOREPLACE fails with EEXIST instead of overwriting; error is written only when the
    // result is Failed.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return MoveAside::Moved;
    }
    if (errno == EEXIST) {
        return MoveAside::NameTaken;
    }
    error = std::strerror(errno);
    return MoveAside::Failed;
}

util::Status make_private_folder(const std::filesystem::path& dir) {
    // An existing path counts as success and keeps its own mode.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return system_failure(errno);
    }
    return util::ok_status();
}

void sync_folder(const std::filesystem::path& dir) {
    // fsync on the folder makes creations and renames in it durable; an empty path means the
    // working folder, and failures are ignored.
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

bool remove_file(const std::filesystem::path& path) {
    // On false, errno tells why, for last_error_text.
    return ::unlink(path.c_str()) == 0;
}

std::optional<bool> is_symbolic_link(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow a link; nullopt when the path cannot be examined, a missing path
    // included.
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return S_ISLNK(st.st_mode);
}

std::filesystem::path data_folder() {
    constexpr const char* kIdentifier = "com.velmor.desktop-agent";
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored; without HOME, or with it empty, the folder is relative
    // to the working folder.
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / kIdentifier;
    }
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = home != nullptr && *home != '\0' ? home : ".";
    return base / ".local" / "share" / kIdentifier;
}

}  // namespace velmor::platform
