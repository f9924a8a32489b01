#pragma once
// The plugins the application registers: start at login, desktop notifications, opening
// addresses in the default browser, and the self-updater. (The key-value store plugin lives in
// store_plugin.hpp.)

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/open_scope.hpp"
#include "shell/plugin.hpp"
#include "updater/release_logic.hpp"
#include "util/result.hpp"

namespace velmor::shell {

// `launch_args`: extra arguments of the login entry's command line.
std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> launch_args);
std::unique_ptr<Plugin> make_notification_plugin();
std::unique_ptr<Plugin> make_shell_plugin();  // "shell": opens addresses
// `releases`: the updater's settings and install hooks, shared with the release commands.
std::unique_ptr<Plugin> make_updater_plugin(std::shared_ptr<const updater::ReleaseLogic> releases);

// What became of a notification: shown, or why not.
using NotificationDone = std::function<void(util::Status)>;

// Sends a desktop notification to the session's notification service and returns at once;
// `done`, when given, hears on the event-loop thread whether it was shown. Failures are
// reported, never shown.
void show_desktop_notification(const std::string& title, const std::string& body,
                               NotificationDone done = {});

// The XDG autostart entry of the application with this identifier.
std::string autostart_file_name(const std::string& identifier);

}  // namespace velmor::shell
