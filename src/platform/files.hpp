#pragma once
// Files as the settings store and the activity journal keep them: one back end per OS
// (platform/linux/files.cpp over POSIX calls, platform/windows/files.cpp over Win32), in a small
// library of its own (velmor_files) that pulls in nothing of the desktop.
//
// Failures are values. Operations on an open file and the plain path operations answer the
// system's own text for the failure (strerror on Linux, the Win32 message with its code on
// Windows); the caller puts what failed and the path in front ("could not write PATH: TEXT").
// read_regular_file builds its whole text itself.
//
// Every write goes to the end of its file. On Windows every handle lets others read, write,
// rename and delete the file, and is not inherited by child processes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmor::platform {

#if defined(_WIN32)
using FileHandle = void*;  // a HANDLE
inline constexpr FileHandle kNoFile = nullptr;
#else
using FileHandle = int;  // a descriptor
inline constexpr FileHandle kNoFile = -1;
#endif

// The calling thread's last system error as text: what a FlushFn's -1 means.
std::string last_error_text();

// Flushes what was written to `file` to the disk: 0, or -1 (see last_error_text()).
using FlushFn = int (*)(FileHandle file);
int flush_file(FileHandle file);       // data and metadata (fsync; FlushFileBuffers)
int flush_file_data(FileHandle file);  // what reading the data back needs (fdatasync)

// Writes all of `data` at the end of `file`, again after an interruption.
util::Status write_all(FileHandle file, std::string_view data);
// Reads up to `size` bytes at the file's position into `into`; 0 at the end.
util::Result<std::size_t> read_some(FileHandle file, char* into, std::size_t size);
// The file's length in bytes.
util::Result<std::uint64_t> file_size(FileHandle file);
// Cuts the file back to `length` bytes.
util::Status cut_file(FileHandle file, std::uint64_t length);
// The bytes the disk holds for the file: its length and any room reserved beyond it.
util::Result<std::uint64_t> file_space(FileHandle file);
// Has the disk set aside room for the `length` bytes from `offset` on without changing the
// file's length, so that writes there cannot fail for want of room. False where the file system
// keeps no such room (writes then take their room as they come); fails with the system's text
// only when the disk has no room.
util::Result<bool> reserve_space(FileHandle file, std::uint64_t offset, std::uint64_t length);
util::Status close_file(FileHandle file);
// A second handle on the same open file (kNoFile when the system gives none).
FileHandle duplicate_file(FileHandle file);
// From now on every write on `file` appends, whoever else writes to it (a file made by
// create_temp_file that is kept as a journal).
void append_from_now_on(FileHandle file);
// Only the owner may read and write the file (0600 on Linux; on Windows the file keeps the
// rights of its folder, the user's own application data).
util::Status make_owner_only(FileHandle file);

// What open_for_appending found at a path.
struct AppendFile {
    FileHandle handle = kNoFile;  // open for reading, and for appending when `writable`
    bool writable = false;        // read-only when the system refused writing (read, then replace)
    const char* unusable = nullptr;  // something that cannot serve as the file: "link", "fifo",
                                     // "folder", "special", "foreign" (another user's),
                                     // "unreadable"; then no handle
    std::string error;               // the system's text when it could not be opened otherwise
};
// Opens the regular file at `path` without following a link in its own place and without waiting
// on a FIFO. Nothing there: no handle, no kind, no error.
AppendFile open_for_appending(const std::filesystem::path& path);

// The whole contents of the regular file at `path`, nullopt when there is none. Anything else (a
// FIFO, a device, a folder, a link in the file's own place) is refused without blocking:
// "could not read PATH: not a regular file"; other failures "could not read PATH: TEXT".
util::Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);

// A new file of this process's own, open for writing.
struct TempFile {
    FileHandle handle = kNoFile;
    std::filesystem::path path;
};
// Creates a new file named `pattern` with its last six characters ("XXXXXX") replaced by letters
// and digits that no file in that folder has (mkostemp: mode 0600).
util::Result<TempFile> create_temp_file(const std::filesystem::path& pattern);

// Puts the file at `from` in the place of `to` in one step: a reader sees the old file or the new
// one. The rename is durable once sync_folder() of the folder returns.
util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// The same for a caller that holds `held`, a handle on the file at `to`, and closes it once the
// replacement is done. Where the system cannot replace a file that is held open (Windows), it is
// closed first (then kNoFile) and, when the replacement fails, the file at `to` is opened again
// for appending in its place (kNoFile when that fails too). On Linux `held` is left alone.
util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          FileHandle& held);

// Renames `from` to `to` unless something is at `to`; a link is moved itself, never followed.
enum class MoveAside { Moved, NameTaken, Failed };
MoveAside move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::string& error);

// Creates the folder `dir` (its parent must exist) for the owner only (0700); a folder already
// there is left as it is.
util::Status make_private_folder(const std::filesystem::path& dir);

// Makes the renames in `dir` durable (fsync of the folder). Nothing is left to do on Windows,
// where a replacement is written through.
void sync_folder(const std::filesystem::path& dir);

// Removes the file at `path` (a link itself); false when nothing was removed.
bool remove_file(const std::filesystem::path& path);

// Whether `path` itself is a symbolic link (a reparse point on Windows); nullopt when nothing is
// there or it cannot be looked at.
std::optional<bool> is_symbolic_link(const std::filesystem::path& path);

// The application's per-user data folder: $XDG_DATA_HOME/com.velmor.desktop-agent, else
// ~/.local/share/com.velmor.desktop-agent (Linux); %APPDATA%\com.velmor.desktop-agent
// (Windows), else that name in the current folder.
std::filesystem::path data_folder();

}  // namespace velmor::platform
