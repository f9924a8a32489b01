#pragma once
// Setup when the event loop is ready: the start-up token migration and the tray icon with its
// menu.

#include "commands/context.hpp"
#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace velmor::app {

inline constexpr const char* kTrayTooltip = "VelmorDesk Agent";

// `context`: the objects made at start (the migration's vault and stores, the guard's state).
util::Status setup_app(shell::App& app, const commands::CommandContext& context);

// A left-button release brings the main window back (unminimize, show, focus); everything else
// does nothing here.
void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);
// "show": show and focus the main window; "quit": the quit guard on `state`; other ids: nothing.
void handle_tray_menu_event(shell::App& app, state::AppState& state, const std::string& item_id);

// The window labelled "main" that holds its own web view, or null.
shell::Window* get_main_window(shell::App& app);

// Brings the main window back: unminimize, show, focus (the tray icon's left click and a second
// start of the agent).
void show_main_window(shell::App& app);

}  // namespace velmor::app
