#include "tracker/snapshot.hpp"

#include "tracker/browser_names.hpp"
#include "tracker/timestamp.hpp"
#include "tracker/title_guess.hpp"
#include "tracker/window_text.hpp"
#include "util/json_write.hpp"
#include "util/runtime.hpp"

namespace velmor::tracker {
namespace {

constexpr const char* kFailed = "Failed to get active window";

std::optional<std::string> browser_url(const SnapshotSources& sources, const std::string& title) {
    if (sources.reader != nullptr) {
        // The foreground may have changed since the title was read; ask for the window in
        // front now.
        const platform::WindowId window = sources.windows.foreground_window();
        if (window != 0) {
            if (auto address = sources.reader->lookup(window)) {
                return address;
            }
        }
    }
    if (title.empty()) {
        return std::nullopt;
    }
    return guess_url_from_title(title);
}

}  // namespace

void write_json(std::string& out, const ActiveWindow& window) {
    util::JsonObject(out)
        .member("app_name", window.app_name)
        .member("title", window.title)
        .member("url", window.url)
        .member("timestamp", window.timestamp)
        .close();
}

util::Result<ActiveWindow> snapshot_active_window(const SnapshotSources& sources) {
    auto& windows = sources.windows;
    const platform::WindowId window = windows.foreground_window();
    if (!windows.has_bounds(window)) {
        return util::err(kFailed);
    }
    ActiveWindow result;
    result.title = cut_title(windows.window_title(window));
    const std::uint32_t process_id = windows.window_process_id(window);
    const auto image_path = windows.process_image_path(process_id);
    if (!image_path) {
        return util::err(kFailed);
    }
    const std::string_view separators = windows.path_separators();
    result.app_name = app_name_from_description(
        windows.application_description(window, *image_path), *image_path, separators);

    if (const platform::WindowId framed = windows.framed_window(window, *image_path)) {
        const auto framed_path = windows.process_image_path(windows.window_process_id(framed));
        if (framed_path) {
            result.app_name = app_name_from_description(
                windows.application_description(framed, *framed_path), *framed_path, separators);
        }
    }

    if (is_browser_app(result.app_name)) {
        result.url = browser_url(sources, result.title);
    }

    auto stamp = format_rfc3339(sources.clock());
    if (!stamp) {
        // The lookup task gives up as a whole (its joiner reports the task as failed).
        return util::err(util::ErrorKind::Aborted, "system time outside 1970-01-01 to 9999-12-31");
    }
    result.timestamp = std::move(*stamp);
    return result;
}

util::Result<ActiveWindow> get_active_window_blocking(const SnapshotSources& sources) {
    return snapshot_active_window(sources);
}

util::Result<ActiveWindow> get_active_window(SnapshotSources sources) {
    return util::Runtime::shared().run_blocking(
        [sources = std::move(sources)] { return get_active_window_blocking(sources); },
        kWindowLookupFailed);
}

}  // namespace velmor::tracker
