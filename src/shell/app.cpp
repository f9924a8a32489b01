#include "shell/app.hpp"

#include <exception>

#include "commands/arguments.hpp"
#include "commands/dispatcher.hpp"
#include "shell/bridge_key.hpp"
#include "shell/dev_server.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "shell/request_gate.hpp"
#include "shell/scheme.hpp"
#include "shell/web_data_dirs.hpp"
#include "util/log.hpp"

namespace velmor::shell {
namespace {

// The web process measures its own memory (a walk of all its mappings) at each poll of the
// memory-pressure check, every 30 s by default: for one small page that walk was a large part of
// what the process did while its window was hidden. The page is small and its memory steady; a
// check every ten minutes is ample.
constexpr double kMemoryPollSeconds = 600.0;

WebKitWebContext* make_web_context() {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return context;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<App*>(data);
    for (Window* window : app->windows()) {
        if (!window->destroyed()) {
            return window->web_view();
        }
    }
    return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<App*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->config().product_title.c_str());
    webkit_application_info_set_version(info, 0, 3, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), app);
}

}  // namespace

util::Result<std::unique_ptr<App>> App::create() {
    auto key = make_bridge_key();
    if (!key.ok()) {
        return key.failure();
    }
    std::unique_ptr<App> app(new App());
    app->bridge_key_ = *key;
    app->core_plugins_ = make_core_plugins();
    return app;
}

App::~App() {
    windows_.clear();
    closed_windows_.clear();
    if (loop_ != nullptr) {
        g_main_loop_unref(loop_);
    }
    if (context_ != nullptr) {
        g_object_unref(context_);
    }
}

util::Status App::register_plugin(std::unique_ptr<Plugin> plugin) {
    const auto name = plugin->name();
    if (name == "core" || name == "velmor") {
        return util::err("plugin name `" + name + "` is reserved");
    }
    if (find_plugin(name) != nullptr) {
        return util::err("plugin `" + name + "` is already registered");
    }
    plugins_.push_back(std::move(plugin));
    return util::ok_status();
}

Plugin* App::find_plugin(std::string_view name) const {
    for (const auto* list : {&core_plugins_, &plugins_}) {
        for (const auto& plugin : *list) {
            if (plugin->name() == name) {
                return plugin.get();
            }
        }
    }
    return nullptr;
}

util::Status App::build(AppConfig config, BuildOptions options) {
    config_ = std::move(config);
    options_ = options;
    if (kDevelopmentBuild) {
        util::log(util::LogLevel::Error, "shell",
                  std::string("development build, not for release: the page comes from the "
                              "development server on ") +
                      kPageScheme + "://" + kPageHost + "/, not from the files built in");
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        return util::err("cannot open the display (DISPLAY is not set or not reachable)");
    }
    context_ = make_web_context();
    if (auto made = make_private_dirs(web_data_dirs(context_)); !made.ok()) {
        util::log(util::LogLevel::Warn, "shell", made.error());  // the page works without them
    }
    register_page_scheme(context_, config_);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    for (const auto* list : {&core_plugins_, &plugins_}) {
        for (const auto& plugin : *list) {
            const auto settings = config_.plugins.contains(plugin->name())
                                      ? config_.plugins.at(plugin->name())
                                      : util::Json();
            auto status = plugin->init(*this, settings);
            if (!status.ok()) {
                return util::err("plugin `" + plugin->name() + "` failed: " + status.error());
            }
        }
    }
    return util::ok_status();
}

std::string App::page_uri(const std::string& key) const {
    return std::string(kPageScheme) + "://" + kPageHost + "/" + key;
}

util::Status App::page_source_ready() const {
    return kDevelopmentBuild ? dev_server_is_ours() : util::ok_status();
}

util::Result<int> App::run() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    loop_alive_->store(true);
    for (const auto& definition : config_.windows) {
        if (get_window(definition.label) != nullptr) {
            return util::err("Failed to setup app: a window labelled `" + definition.label +
                             "` already exists");
        }
        auto window = std::make_unique<Window>(*this, definition, context_, options_.automation);
        if (window->web_view() == nullptr) {
            return util::err("Failed to setup app: the web view could not be created");
        }
        if (config_.default_window_icon) {
            window->set_icon(*config_.default_window_icon);
        }
        window->load_page();
        if (definition.visible) {
            (void)window->show();
        }
        windows_.push_back(std::move(window));
    }
    if (setup_) {
        auto status = setup_(*this);
        if (!status.ok()) {
            return util::err("Failed to setup app: error encountered during setup hook: " +
                             status.error());
        }
    }
    g_main_loop_run(loop_);
    loop_alive_->store(false);
    for (const auto& plugin : plugins_) {
        plugin->on_exit(*this);
    }
    return exit_code_->load();
}

bool App::request_exit(int code) {
    if (!loop_alive_->load() || loop_ == nullptr) {
        return false;
    }
    exit_code_->store(code);
    g_main_loop_quit(loop_);
    return true;
}

Window* App::get_window(const std::string& label) const {
    for (const auto& window : windows_) {
        if (window->label() == label && !window->destroyed()) {
            return window.get();
        }
    }
    return nullptr;
}

std::vector<Window*> App::windows() const {
    std::vector<Window*> out;
    for (const auto& window : windows_) {
        if (!window->destroyed()) {
            out.push_back(window.get());
        }
    }
    return out;
}

void App::emit(const std::string& event, const util::Json& payload, std::string_view only_label) {
    const std::string event_json = util::Json(event).dump(-1, ' ', true);
    const std::string payload_json = payload.dump(-1, ' ', true);
    for (Window* window : windows()) {
        if (!only_label.empty() && window->label() != only_label) {
            continue;
        }
        const auto found = window->listeners().find(event);
        if (found == window->listeners().end()) {
            continue;
        }
        for (const auto id : found->second) {
            window->evaluate_script("window.__VELMOR_EVENT__ && window.__VELMOR_EVENT__(" +
                                    event_json + ", " + std::to_string(id) + ", " + payload_json +
                                    ");");
        }
    }
}

void App::deliver_window_event(Window& window, WindowEvent& event) {
    if (window_events_) {
        window_events_(window, event);
    }
}

void App::window_destroyed(Window& window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->get() == &window) {
            closed_windows_.push_back(std::move(*it));
            windows_.erase(it);
            break;
        }
    }
    if (windows_.empty()) {
        request_exit(0);  // the last window is gone
    }
}

void App::handle_request(Window& window, const std::string& message_json,
                         commands::Responder responder) {
    try {
        auto route = RequestGate(bridge_key_, config_.permissions)
                         .admit(message_json, {window.label(), window.is_local_page()});
        if (!route.ok()) {
            responder.reject(route.error());
            return;
        }
        if (auto* plugin_route = std::get_if<PluginRoute>(&*route)) {
            Plugin* plugin = find_plugin(plugin_route->plugin);
            PluginCall call{*this, window, plugin_route->operation, std::move(plugin_route->args),
                            responder};
            if (plugin == nullptr || !plugin->call(call)) {
                responder.reject(not_supported(plugin_route->plugin, plugin_route->operation));
            }
            return;
        }
        auto& command = std::get<CommandRoute>(*route);
        commands::CommandRequest request{
            command.name,
            std::visit([](auto&& args) { return commands::Arguments(std::move(args)); },
                       std::move(command.args)),
            responder,
            {window.label()}};
        if (!commands_ || !commands_(request)) {
            responder.reject(commands::command_not_found(command.name));
        }
    } catch (const std::exception& failure) {
        responder.reject(failure.what());
    }
}

std::string not_supported(std::string_view plugin, std::string_view operation) {
    return "plugin:" + std::string(plugin) + "|" + std::string(operation) +
           " is not supported on this platform";
}

util::Result<std::string> text_argument(const PluginCall& call, std::string_view key) {
    return commands::read_member(call.args, call.operation, key, util::read_string);
}

}  // namespace velmor::shell
