#include "app/setup.hpp"

#include "app/guards.hpp"
#include "store/store.hpp"
#include "token_vault/legacy_migration.hpp"
#include "token_vault/token_vault.hpp"

namespace velmor::app {

shell::Window* get_main_window(shell::App& app) {
    shell::Window* window = app.get_window("main");
    if (window == nullptr || window->web_view() == nullptr) {
        return nullptr;
    }
    return window;
}

void show_main_window(shell::App& app) {
    if (shell::Window* window = get_main_window(app)) {
        (void)window->unminimize();
        (void)window->show();
        (void)window->set_focus();
    }
}

void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
    if (event.kind != shell::TrayIconEvent::Kind::Click ||
        event.button != shell::MouseButton::Left || event.state != shell::ButtonState::Up) {
        return;
    }
    show_main_window(app);
}

void handle_tray_menu_event(shell::App& app, state::AppState& state, const std::string& item_id) {
    if (item_id == "show") {
        if (shell::Window* window = get_main_window(app)) {
            (void)window->show();
            (void)window->set_focus();
        }
    } else if (item_id == "quit") {
        quit_guard(app, state);
    }
}

util::Status setup_app(shell::App& app, const commands::CommandContext& context) {
    // The legacy token migration runs on the blocking pool; nothing waits for it.
    token_vault::spawn_legacy_token_migration(context.vault, context.stores);

    shell::TrayIconOptions options;
    options.icon = app.config().default_window_icon;
    options.tooltip = kTrayTooltip;
    options.menu = {{"show", "Show Window", true}, {"quit", "Quit VelmorDesk", true}};
    options.menu_on_left_click = false;
    options.on_menu_event = [&app, state = context.app_state](const std::string& id) {
        handle_tray_menu_event(app, *state, id);
    };
    options.on_icon_event = [&app](const shell::TrayIconEvent& event) {
        handle_tray_icon_event(app, event);
    };
    auto tray = shell::TrayIcon::build(std::move(options));
    if (!tray.ok()) {
        return tray.failure();
    }
    app.keep_alive(std::shared_ptr<shell::TrayIcon>(std::move(tray).value()));
    return util::ok_status();
}

}  // namespace velmor::app
