/*
 * Replaces files atomically on top of the platform layer. FileReplacement::prepare creates missing
 * private folders, opens a uniquely named temporary ".NAME.tmp-XXXXXX" beside the target,
 * restricts it to its owner, writes and flushes it. The caller may then append and rename it over
 * the target. The object owns the descriptor and the temporary path until the rename or take_fd,
 * and its destructor closes and removes whatever is left. The cleanup functions find leftover
 * temporaries by the same name pattern.
 */
#include "store/atomic_file.hpp"

#include <string>
#include <utility>

namespace velmor::store {
namespace {

// "WHAT PATH: TEXT", TEXT the system's words for the failure.
util::Error failure(std::string_view what, const std::filesystem::path& path,
                    std::string_view text) {
    return util::err(std::string(what) + " " + path.string() + ": " + std::string(text));
}

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempSuffix = 6;  // the characters mkostemp() puts in place of XXXXXX

// ".NAME.tmp-XXXXXX"
bool is_temp_name(std::string_view name) {
    // The minimum counts the leading dot, one name character, the mark and the suffix: for a file
    // "a" the shortest match is ".a.tmp-" plus six characters, 13 in all.
    if (name.size() < 2 + kTempMark.size() + kTempSuffix || name.front() != '.') {
        return false;
    }
    // The mark is looked for at a fixed distance from the end, so ".tmp-" elsewhere in a name does
    // not count.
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

util::Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path) {
    return platform::read_regular_file(path);
}

void remove_temp_files_of(const std::filesystem::path& path) {
    const std::string prefix = temp_prefix(path);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // Requiring this file's exact prefix and length leaves the temporaries of other files in
        // the same folder alone. Listing and removal errors go into ec and are not reported; a
        // folder that cannot be opened yields no entries.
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
    // Iteration stops at the first error, so a failing step ends the sweep with the count so far
    // instead of throwing.
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        std::error_code type_ec;
        std::error_code time_ec;
        // Links and non-regular entries are skipped, and a file whose write time cannot be read is
        // kept. Only files older than written_before are removed, and only successful removals are
        // counted.
        if (entry.is_regular_file(type_ec) && !entry.is_symlink(type_ec) &&
            is_temp_name(entry.path().filename().string()) &&
            entry.last_write_time(time_ec) < written_before && !time_ec &&
            platform::remove_file(entry.path())) {
            ++removed;
        }
    }
    return removed;
}

util::Status create_private_dirs(const std::filesystem::path& dir) {
    // An empty path, from a target with no parent folder, needs nothing created.
    if (dir.empty()) {
        return util::ok_status();
    }
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) {
        return util::ok_status();
    }
    // Parents are created first, recursively. The recursion stops at an existing folder or at a
    // root whose parent is itself.
    if (dir.has_parent_path() && dir.parent_path() != dir) {
        auto parent = create_private_dirs(dir.parent_path());
        if (!parent.ok()) {
            return parent;
        }
    }
    if (auto made = platform::make_private_folder(dir); !made.ok()) {
        return failure("could not create", dir, made.error());
    }
    return util::ok_status();
}

util::Result<FileReplacement> FileReplacement::prepare(const std::filesystem::path& path,
                                                       std::string_view contents, SyncFn sync) {
    const auto dir = path.parent_path();
    if (auto made = create_private_dirs(dir); !made.ok()) {
        return made.failure();
    }
    // The temporary is made in the target's own folder, so the rename replaces the target within
    // that folder.
    auto temp = platform::create_temp_file(dir / (temp_prefix(path) + "XXXXXX"));
    if (!temp.ok()) {
        return failure("could not create a temporary file for", path, temp.error());
    }
    const platform::FileHandle fd = temp->handle;
    // The object is built before the remaining steps, so any failure from here on destroys it,
    // closing the descriptor and removing the temporary file.
    FileReplacement replacement(fd, std::move(temp->path), path);
    if (auto owned = platform::make_owner_only(fd); !owned.ok()) {
        return failure("could not write", path, owned.error());
    }
    if (auto written = platform::write_all(fd, contents); !written.ok()) {
        return failure("could not write", path, written.error());
    }
    // The sync step is injectable. A non-zero return counts as failure, with the platform's last
    // error text.
    if (sync(fd) != 0) {
        return failure("could not write", path, platform::last_error_text());
    }
    return replacement;
}

// The moved-from object is left with kNoFile and renamed_ true, so its destructor neither closes
// the descriptor nor removes the temporary now owned here.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, platform::kNoFile)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      renamed_(std::exchange(other.renamed_, true)) {}

// A close error here is ignored; callers that care call close_fd first.
FileReplacement::~FileReplacement() {
    (void)close_fd();
    if (!renamed_) {
        platform::remove_file(temp_);
    }
}

util::Status FileReplacement::append(std::string_view more) {
    if (auto written = platform::write_all(fd_, more); !written.ok()) {
        return failure("could not write", target_, written.error());
    }
    return util::ok_status();
}

util::Status FileReplacement::rename_into_place() {
    if (auto replaced = platform::replace_file(temp_, target_); !replaced.ok()) {
        return failure("could not replace", target_, replaced.error());
    }
    // renamed_ is set only after a successful replace; on failure the destructor still removes the
    // temporary.
    renamed_ = true;
    return util::ok_status();
}

util::Status FileReplacement::rename_into_place(platform::FileHandle& held) {
    if (auto replaced = platform::replace_file(temp_, target_, held); !replaced.ok()) {
        return failure("could not replace", target_, replaced.error());
    }
    renamed_ = true;
    return util::ok_status();
}

platform::FileHandle FileReplacement::take_fd() {
    return std::exchange(fd_, platform::kNoFile);
}

// fd_ is cleared before the close is attempted, so a failed close is not retried by the
// destructor.
util::Status FileReplacement::close_fd() {
    if (fd_ == platform::kNoFile) {
        return util::ok_status();
    }
    if (auto closed = platform::close_file(std::exchange(fd_, platform::kNoFile)); !closed.ok()) {
        return failure("could not write", target_, closed.error());
    }
    return util::ok_status();
}

void sync_folder(const std::filesystem::path& dir) {
    platform::sync_folder(dir);
}

util::Status write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    auto replacement = FileReplacement::prepare(path, contents);
    if (!replacement.ok()) {
        return replacement.failure();
    }
    // Closing before the rename means a close error aborts the replacement while the old file is
    // still intact.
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
