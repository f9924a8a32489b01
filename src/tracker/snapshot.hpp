#pragma once
// The foreground-window snapshot: which application and window the user has in front, for a
// browser the address it shows, and when the snapshot was taken.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "browser_url/reader.hpp"
#include "platform/window_system.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::tracker {

struct ActiveWindow {
    std::string app_name;
    std::string title;               // as read, never cleaned
    std::optional<std::string> url;  // browsers only: the address, else the title's guess
    std::string timestamp;           // RFC 3339, UTC
};

// {"app_name", "title", "url", "timestamp"} in this order.
void write_json(std::string& out, const ActiveWindow& window);

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct SnapshotSources {
    platform::WindowSystem& windows;
    browser_url::BrowserUrlReader* reader = nullptr;  // none: browsers get the title guess only
    Clock clock = [] { return std::chrono::system_clock::now(); };
};

// Fails with "Failed to get active window" when there is no foreground window or its process
// cannot be read. A clock before 1970 is a fault of the task: it fails with the kind Aborted,
// which the run time reports as a failed task.
util::Result<ActiveWindow> snapshot_active_window(const SnapshotSources& sources);

// The snapshot with its error as text; runs on the blocking pool.
util::Result<ActiveWindow> get_active_window_blocking(const SnapshotSources& sources);

// What precedes the run time's description of a snapshot task that failed.
inline constexpr std::string_view kWindowLookupFailed = "window lookup failed: ";

// Runs the snapshot on the run time's blocking pool and waits for it. A task that is cancelled
// or fails inside gives "window lookup failed: " and the run time's description of it.
util::Result<ActiveWindow> get_active_window(SnapshotSources sources);

}  // namespace velmor::tracker
