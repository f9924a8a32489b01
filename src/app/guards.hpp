#pragma once
// While tracking runs the agent refuses to end: the window-close guard and the tray's quit guard.

#include "shell/app.hpp"
#include "state/app_state.hpp"

namespace velmor::app {

inline constexpr const char* kCloseRefusedEvent = "close-requested-while-tracking";
inline constexpr const char* kQuitRefusedTitle = "VelmorDesk Agent";
inline constexpr const char* kQuitRefusedBody =
    "Cannot quit while tracking is active. Please stop tracking first.";

// The window-event handler: refuses a close request while the tracking flag is set and tells the
// page through kCloseRefusedEvent; every other event passes untouched.
void handle_window_event(state::AppState& state, shell::Window& window, shell::WindowEvent& event);

// The tray's quit: refused with a desktop notification (and the main window shown and focused)
// while the tracking flag is set; otherwise an exit request with code 0.
void quit_guard(shell::App& app, state::AppState& state);

}  // namespace velmor::app
