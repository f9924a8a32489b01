#pragma once
// The window-system queries behind the foreground-window snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::platform {

// A top-level window of the desktop; 0 stands for none.
using WindowId = std::uint64_t;

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // The window that has the user's focus, or 0.
    virtual WindowId foreground_window() = 0;
    // Whether the window's bounds can be read, i.e. the window exists and can be queried.
    virtual bool has_bounds(WindowId window) = 0;
    // The window's title as UTF-8 text, whole; empty when it has none or the read fails.
    virtual std::string window_title(WindowId window) = 0;
    // The process that owns the window, or 0.
    virtual std::uint32_t window_process_id(WindowId window) = 0;
    // The full path of the process's executable, or none.
    virtual std::optional<std::string> process_image_path(std::uint32_t process_id) = 0;
    // The application's own description of itself (the name users know it by) for a window and
    // its executable; empty when it has none.
    virtual std::string application_description(WindowId window, const std::string& image_path) = 0;
    // When the window belongs to a host process that frames other applications' windows (its
    // executable is `image_path`), the framed window the user sees in it; else 0.
    virtual WindowId framed_window(WindowId window, const std::string& image_path) = 0;
    // The characters that separate the components of a path `process_image_path` gives.
    virtual std::string_view path_separators() const = 0;
};

}  // namespace velmor::platform
