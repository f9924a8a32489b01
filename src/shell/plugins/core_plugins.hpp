#pragma once
// The shell's own plugins, always present: window, event, app, path, and the plugins whose
// operations this platform does not have (image, menu, tray, webview, resources).

#include <memory>
#include <vector>

#include "shell/plugin.hpp"

namespace velmor::shell {

std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_path_plugin();
// A plugin that has none of its operations on this platform.
std::unique_ptr<Plugin> make_unsupported_plugin(std::string name);

std::vector<std::unique_ptr<Plugin>> make_core_plugins();

}  // namespace velmor::shell
