#pragma once
// The application's fixed configuration, compiled into the executable.

#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace velmor::app {

// Identity, the window `main`, the content security policy, plugin settings, the permission set,
// the default window icon (none when it cannot be decoded) and the embedded page files.
util::Result<shell::AppConfig> build_app_context();

// The icon's pixels as RGBA rows; an error when `png` is not a decodable image.
util::Result<shell::Icon> decode_icon(const std::string& png);

}  // namespace velmor::app
