#pragma once
// Replacing a file's contents atomically: the new contents go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target, so a reader sees either the
// old file or the new one, never a part of either.

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmor::store {

// Writes `contents` to `path` with owner-only permissions (0600). Missing parent folders are
// created with mode 0700. On failure the old file is untouched and no temporary file is left.
util::Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Removes, in `dir` and the folders below it (links are not followed), the temporary files that
// write_file_atomically() leaves when the process ends before the rename, if last written before
// `written_before` (so that a write in progress keeps its file); returns how many.
std::size_t remove_temp_files(const std::filesystem::path& dir,
                              std::filesystem::file_time_type written_before);

// Creates `dir` and any missing parents with mode 0700 (existing folders keep their mode).
util::Status create_private_dirs(const std::filesystem::path& dir);

}  // namespace velmor::store
