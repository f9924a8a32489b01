#pragma once
// The fixed configuration the shell builds the application from: identity, the windows, the
// content security policy, the plugin settings, the permission set, the default window icon and
// the embedded page files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/embedded_files.hpp"
#include "shell/permissions.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmor::shell {

struct WindowConfig {
    std::string label;
    std::string url;  // page key without the leading slash, e.g. "index.html"
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool visible = true;
    bool focus = true;
};

struct Icon {
    std::vector<std::uint8_t> rgba;  // top-down rows, 4 bytes a pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The same pixels as the toolkit's image (a GdkPixbuf), made once when the icon is decoded
    // and shared by every window and the tray.
    std::shared_ptr<void> image;
};

struct AppConfig {
    std::string product_title;
    std::string version;
    std::string identifier;
    std::string author;
    std::string description;
    std::string bridge_origin;  // loopback http origin named in the policy's connect-src
    std::vector<WindowConfig> windows;
    std::string content_security_policy;
    util::Json plugins;  // one member per plugin name
    PermissionSet permissions;
    std::string icon_file;  // the embedded file of the default window icon, if any
    std::optional<Icon> default_window_icon;
    const EmbeddedTable* assets = nullptr;
};

// Reads the application file (identity, windows, policy, plugins); permissions, icon and assets
// are left for the caller.
util::Result<AppConfig> parse_app_config(std::string_view json_text);

// Whether `version` is a semantic version "MAJOR.MINOR.PATCH" without leading zeros.
bool is_semantic_version(std::string_view version);

}  // namespace velmor::shell
