#pragma once
// Replacing a file's contents atomically: the new contents go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target, so a reader sees either the
// old file or the new one, never a part of either.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "util/result.hpp"

namespace velmor::store {

// Writes `contents` to `path` with owner-only permissions (0600). Missing parent folders are
// created with mode 0700. On failure the old file is untouched and no temporary file is left.
util::Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The same replacement in steps, for a caller that goes on writing to the new file: prepare()
// writes and flushes the temporary file, append() adds to it (not flushed), rename_into_place()
// puts it in the target's place, and take_fd() hands its descriptor over. A replacement dropped
// before the rename removes its temporary file.
class FileReplacement {
  public:
    using SyncFn = platform::FlushFn;
    static util::Result<FileReplacement> prepare(const std::filesystem::path& path,
                                                 std::string_view contents,
                                                 SyncFn sync = platform::flush_file);
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    util::Status append(std::string_view more);
    // Renames without flushing the folder (see sync_folder); the descriptor stays open.
    util::Status rename_into_place();
    // The same for a caller that holds `held`, a descriptor on the target, and closes it after
    // the rename (see platform::replace_file).
    util::Status rename_into_place(platform::FileHandle& held);
    // The open descriptor of the file (at its end), now the caller's to close; kNoFile when
    // closed.
    platform::FileHandle take_fd();
    platform::FileHandle fd() const { return fd_; }  // still this object's; kNoFile when closed
    util::Status close_fd();

  private:
    FileReplacement(platform::FileHandle fd, std::filesystem::path temp,
                    std::filesystem::path target)
        : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}
    platform::FileHandle fd_;
    std::filesystem::path temp_;
    std::filesystem::path target_;
    bool renamed_ = false;
};

// Makes renames in `dir` durable.
void sync_folder(const std::filesystem::path& dir);

// The whole contents of the regular file at `path`, nullopt when there is none. Anything else (a
// FIFO, a device, a symbolic link in the file's own place) is refused without blocking:
// "could not read PATH: not a regular file".
util::Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);

// Removes the temporary files that replacements of `path` left behind (a process ended before
// the rename); for one file whose replacements only this process makes.
void remove_temp_files_of(const std::filesystem::path& path);

// Removes, in `dir` and the folders below it (links are not followed), the temporary files that
// write_file_atomically() leaves when the process ends before the rename, if last written before
// `written_before` (so that a write in progress keeps its file); returns how many.
std::size_t remove_temp_files(const std::filesystem::path& dir,
                              std::filesystem::file_time_type written_before);

// Creates `dir` and any missing parents with mode 0700 (existing folders keep their mode).
util::Status create_private_dirs(const std::filesystem::path& dir);

}  // namespace velmor::store
