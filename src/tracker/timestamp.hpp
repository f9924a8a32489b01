#pragma once
// Snapshot times as RFC 3339 texts in UTC.

#include <chrono>
#include <optional>
#include <string>

namespace velmor::tracker {

// "YYYY-MM-DDThh:mm:ss", a fraction only when the sub-second part is not zero (3 digits for
// whole milliseconds, 6 for whole microseconds, else 9), then "+00:00". None for a time before
// 1970-01-01 or after the year 9999.
std::optional<std::string> format_rfc3339(std::chrono::system_clock::time_point when);

}  // namespace velmor::tracker
