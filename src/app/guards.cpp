#include "app/guards.hpp"

#include <unistd.h>

#include <cstdio>

#include "app/setup.hpp"
#include "shell/plugins/app_plugins.hpp"

namespace velmor::app {
namespace {

// The flag's value; a lock poisoned by an earlier failure is still read. Every writer of the
// flag (set_tracking) is a synchronous command and runs on the event-loop thread, as the guards
// do, so the value cannot change between this read and the guard's action even though the lock
// is not held across the window calls and the notification.
bool tracking_active(state::AppState& state) {
    auto guard = state.tracking_active.lock();
    return *guard;
}

}  // namespace

// The page that set the tracking flag is gone, so nothing tracks: the flag is cleared (close and
// quit are granted again) and a window hidden to the tray comes back, so that the user sees
// that tracking stopped. The queued events stay queued for the next upload, and a batch the
// page was uploading goes back to the front of the queue.
void page_ended(state::AppState& state, shell::Window& window) {
    {
        auto guard = state.tracking_active.lock();
        *guard = false;
    }
    // A batch the page was uploading can no longer be settled or pushed back by it: it goes back
    // to the queue, or the page loaded in its place would drain past it and it would be lost.
    (void)state::put_back_unsettled_activities(state);
    if (shell::Window* main = get_main_window(window.app()); main == &window) {
        (void)window.show();
        (void)window.set_focus();
    }
}

void handle_window_event(state::AppState& state, shell::Window& window, shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::PageEnded) {
        page_ended(state, window);
        return;
    }
    if (event.kind != shell::WindowEventKind::CloseRequested) {
        return;
    }
    if (tracking_active(state)) {
        event.prevent_close();
        window.app().emit(kCloseRefusedEvent, nullptr);
    }
}

void quit_guard(shell::App& app, state::AppState& state) {
    if (tracking_active(state)) {
        // The notification first, sent without waiting for the service (which may be slow or
        // never answer), then the window comes forward.
        shell::show_desktop_notification(kQuitRefusedTitle, kQuitRefusedBody);
        if (shell::Window* window = get_main_window(app)) {
            (void)window->show();
            (void)window->set_focus();
        }
        return;
    }
    if (!app.request_exit(0)) {
        // The event loop is gone: end at once, without the exit event.
        std::fflush(nullptr);
        _exit(0);
    }
}

}  // namespace velmor::app
