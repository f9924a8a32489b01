// Files over Win32 calls. Paths go to the system as UTF-16; every handle shares reading, writing
// and deleting (renames included) with others and is not inherited.
#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <random>
#include <utility>

#include "platform/windows/data_folder.hpp"
#include "platform/windows/wide.hpp"

namespace velmor::platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Reading and appending; FILE_WRITE_DATA as well, which cutting the file back needs. Writes
// still go to the end: each one asks for it (see write_all).
constexpr DWORD kReadAppend = GENERIC_READ | FILE_WRITE_DATA | FILE_APPEND_DATA;

util::Error system_failure(DWORD code) {
    return util::err(win32::system_error_text(code));
}

util::Error last_failure() {
    return system_failure(GetLastError());
}

HANDLE handle_of(FileHandle file) {
    return file == kNoFile ? INVALID_HANDLE_VALUE : static_cast<HANDLE>(file);
}

FileHandle file_of(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? kNoFile
                                                               : static_cast<FileHandle>(handle);
}

std::string text_of(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return win32::to_utf8_lossy(wide.data(), wide.size());
}

bool is_missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Opens what is at `path` itself (a reparse point is not followed; a folder opens too, so that it
// can be told apart from a file that may not be read).
HANDLE open_own(const std::filesystem::path& path, DWORD access) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Why the open file cannot serve as a regular file; null when it can.
const char* not_regular(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return "unreadable";
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return "link";
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "folder";
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return "special";
    }
    return nullptr;
}

}  // namespace

std::string last_error_text() {
    return win32::last_error_text();
}

int flush_file(FileHandle file) {
    return FlushFileBuffers(handle_of(file)) ? 0 : -1;
}

int flush_file_data(FileHandle file) {
    return flush_file(file);
}

util::Status write_all(FileHandle file, std::string_view data) {
    if (file == kNoFile) {
        return system_failure(ERROR_INVALID_HANDLE);
    }
    while (!data.empty()) {
        // Both offsets all ones: at the end of the file, as an append-only handle writes.
        OVERLAPPED at_end{};
        at_end.Offset = 0xFFFFFFFF;
        at_end.OffsetHigh = 0xFFFFFFFF;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_of(file), data.data(), piece, &written, &at_end)) {
            return last_failure();
        }
        if (written == 0) {
            return system_failure(ERROR_WRITE_FAULT);
        }
        data.remove_prefix(written);
    }
    return util::ok_status();
}

util::Result<std::size_t> read_some(FileHandle file, char* into, std::size_t size) {
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(handle_of(file), into, wanted, &got, nullptr)) {
        return last_failure();
    }
    return static_cast<std::size_t>(got);
}

util::Result<std::uint64_t> file_size(FileHandle file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(file), &size)) {
        return last_failure();
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

util::Status cut_file(FileHandle file, std::uint64_t length) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end)) {
        return last_failure();
    }
    return util::ok_status();
}

util::Result<std::uint64_t> file_space(FileHandle file) {
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(handle_of(file), FileStandardInfo, &info, sizeof info)) {
        return last_failure();
    }
    return static_cast<std::uint64_t>(
        std::max(info.AllocationSize.QuadPart, info.EndOfFile.QuadPart));
}

util::Result<bool> reserve_space(FileHandle file, std::uint64_t offset, std::uint64_t length) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(offset + length);
    if (SetFileInformationByHandle(handle_of(file), FileAllocationInfo, &allocation,
                                   sizeof allocation)) {
        return true;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
        return system_failure(code);
    }
    return false;  // not kept by this file system
}

util::Status close_file(FileHandle file) {
    if (!CloseHandle(handle_of(file))) {
        return last_failure();
    }
    return util::ok_status();
}

FileHandle duplicate_file(FileHandle file) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(file), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return kNoFile;
    }
    return file_of(copy);
}

void append_from_now_on(FileHandle) {
    // Every write goes to the end already.
}

util::Status make_owner_only(FileHandle) {
    return util::ok_status();  // the rights of the user's own application data folder
}

AppendFile open_for_appending(const std::filesystem::path& path) {
    AppendFile found;
    HANDLE handle = open_own(path, kReadAppend);
    found.writable = handle != INVALID_HANDLE_VALUE;
    DWORD error = found.writable ? ERROR_SUCCESS : GetLastError();
    if (!found.writable && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)) {
        handle = open_own(path, GENERIC_READ);  // read it, then replace it
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (error == ERROR_ACCESS_DENIED) {
            found.unusable = "unreadable";
        } else if (!is_missing(error)) {
            found.error = win32::system_error_text(error);
        }
        return found;
    }
    found.unusable = not_regular(handle);
    if (found.unusable != nullptr) {
        CloseHandle(handle);
        return found;
    }
    found.handle = file_of(handle);
    return found;
}

util::Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
    auto failed = [&](DWORD error) {
        return util::err("could not read " + text_of(path) + ": " +
                         win32::system_error_text(error));
    };
    const HANDLE handle = open_own(path, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (is_missing(error)) {
            return std::optional<std::string>();
        }
        return failed(error);
    }
    LARGE_INTEGER size{};
    if (not_regular(handle) != nullptr || !GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        return util::err("could not read " + text_of(path) + ": not a regular file");
    }
    std::string text;
    text.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            text.resize(text.size() + 65536);
        }
        auto got = read_some(file_of(handle), text.data() + have, text.size() - have);
        if (!got.ok()) {
            CloseHandle(handle);
            return util::err("could not read " + text_of(path) + ": " + got.error());
        }
        if (*got == 0) {
            break;
        }
        have += *got;
    }
    CloseHandle(handle);
    text.resize(have);
    return std::optional<std::string>(std::move(text));
}

util::Result<TempFile> create_temp_file(const std::filesystem::path& pattern) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId());
    std::wstring name = pattern.native();
    if (name.size() < 6) {
        return system_failure(ERROR_INVALID_PARAMETER);
    }
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
            name[i] = static_cast<wchar_t>(kLetters[pick(random)]);
        }
        // No DELETE access of its own (the rename asks for it): a handle holding it would keep
        // out every reader that does not share deleting.
        const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return TempFile{file_of(handle), std::filesystem::path(name)};
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return system_failure(error);
        }
    }
    return system_failure(ERROR_FILE_EXISTS);
}

util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Windows refuses to replace a file that is open anywhere, even for a moment: a reader of the
    // same file (in this process, or a scanner or backup program) makes the replacement fail with
    // "access denied" or a sharing violation. Those are tried again for a short while; a file
    // held longer keeps its old contents and the failure is reported.
    constexpr int kTries = 20;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return util::ok_status();
        }
        const DWORD error = GetLastError();
        if (attempt == kTries ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
            return system_failure(error);
        }
        Sleep(10);
    }
}

util::Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          FileHandle& held) {
    // A file that is open anywhere cannot be replaced: let go of ours first.
    const bool was_held = held != kNoFile;
    if (was_held) {
        CloseHandle(handle_of(std::exchange(held, kNoFile)));
    }
    auto replaced = replace_file(from, to);
    if (!replaced.ok() && was_held) {
        // The old file is still in place: the caller goes on with it.
        AppendFile again = open_for_appending(to);
        held = again.handle;
    }
    return replaced;
}

MoveAside move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                 std::string& error) {
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) {
        return MoveAside::Moved;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        return MoveAside::NameTaken;
    }
    error = win32::system_error_text(code);
    return MoveAside::Failed;
}

util::Status make_private_folder(const std::filesystem::path& dir) {
    if (!CreateDirectoryW(dir.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            return system_failure(error);
        }
    }
    return util::ok_status();
}

void sync_folder(const std::filesystem::path&) {
    // Replacements are written through (MOVEFILE_WRITE_THROUGH).
}

bool remove_file(const std::filesystem::path& path) {
    return DeleteFileW(path.c_str()) != 0;
}

std::optional<bool> is_symbolic_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::filesystem::path data_folder() {
    if (auto folder = win32::application_data_folder()) {
        return *folder;
    }
    return std::filesystem::path(L"com.velmor.desktop-agent");
}

}  // namespace velmor::platform
