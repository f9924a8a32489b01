#pragma once
// Window titles and application names as the snapshot reports them.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor::tracker {

// A title holds at most this many UTF-16 units; a longer one is cut.
inline constexpr std::size_t MAX_TITLE_UNITS = 254;

// The title as the snapshot reports it: the first `max_units` UTF-16 units of `raw`, where a
// surrogate pair split by the cut, like every malformed byte sequence, becomes U+FFFD.
std::string cut_title(std::string_view raw, std::size_t max_units = MAX_TITLE_UNITS);

// The file name (last path component) of a path whose components any of `separators` divide.
std::string_view file_name_of(std::string_view path, std::string_view separators = "/");

// The application name from a file: the file name without its extension (the part before its
// last '.'); the whole file name when it has no '.' or only a leading one; empty when the path
// has no file name.
std::string app_name_from_file_name(std::string_view path, std::string_view separators = "/");

// The application name from the description the platform gives for an executable: the
// description without U+0000 at either end, or the file-name rule when that leaves nothing.
std::string app_name_from_description(std::string_view description, std::string_view image_path,
                                      std::string_view separators = "/");

}  // namespace velmor::tracker
