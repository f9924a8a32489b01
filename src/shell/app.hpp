#pragma once
// The application: plugins, handlers, the windows, the command bridge and the
// GTK event loop. Everything here runs on the event-loop thread unless a method says otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/request.hpp"
#include "shell/app_config.hpp"
#include "shell/plugin.hpp"
#include "shell/window.hpp"

namespace velmor::shell {

struct BuildOptions {
    bool automation = false;  // let WebKit's WebDriver drive the web view
};

class App {
  public:
    using SetupHandler = std::function<util::Status(App&)>;
    using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
    using CommandHandler = std::function<bool(commands::CommandRequest&)>;

    // Draws the bridge key from the OS random source; fails when it cannot.
    static util::Result<std::unique_ptr<App>> create();
    ~App();

    // Registration, before build(). A plugin named "core" or "velmor", or a second plugin of
    // the same name, is refused.
    util::Status register_plugin(std::unique_ptr<Plugin> plugin);
    void set_setup_handler(SetupHandler handler) { setup_ = std::move(handler); }
    void set_window_event_handler(WindowEventHandler handler) {
        window_events_ = std::move(handler);
    }
    void set_command_handler(CommandHandler handler) { commands_ = std::move(handler); }

    // Opens the display, prepares the web context, the page scheme and the plugins.
    util::Status build(AppConfig config, BuildOptions options);
    // Creates the configured windows, calls the setup handler and runs the loop until an exit
    // request; then delivers the exit event to the plugins and returns the exit code. A window
    // or setup failure is returned as the error "Failed to setup app: ...".
    util::Result<int> run();

    // Queues an exit request; any thread. False when the event loop is gone.
    bool request_exit(int code);

    const AppConfig& config() const { return config_; }
    const std::string& bridge_key() const { return bridge_key_; }
    Window* get_window(const std::string& label) const;
    std::vector<Window*> windows() const;
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
    // Keeps a resource (the tray icon, ...) for the life of the application.
    void keep_alive(std::shared_ptr<void> resource) { kept_.push_back(std::move(resource)); }

    // Sends a named event with a JSON payload to every listener of every web view, or only of
    // the windows labelled `only_label` when it is not empty.
    void emit(const std::string& event, const util::Json& payload,
              std::string_view only_label = {});

    // Called by the window layer.
    void deliver_window_event(Window& window, WindowEvent& event);
    void window_destroyed(Window& window);
    // One request of the page: the request gate's checks, then routing.
    void handle_request(Window& window, const std::string& message_json,
                        commands::Responder responder);

    std::string page_uri(const std::string& key) const;  // "app://localhost/<key>"
    // Whether the windows may load their pages now: always in the release build; in the
    // development build only while the development server is this user's (else the reason).
    util::Status page_source_ready() const;

  private:
    App() = default;
    Plugin* find_plugin(std::string_view name) const;

    std::string bridge_key_;
    std::vector<std::unique_ptr<Plugin>> core_plugins_;  // window, event, app, path, ...
    std::vector<std::unique_ptr<Plugin>> plugins_;       // registered, in order
    SetupHandler setup_;
    WindowEventHandler window_events_;
    CommandHandler commands_;
    AppConfig config_;
    BuildOptions options_;
    WebKitWebContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<std::unique_ptr<Window>> closed_windows_;
    std::vector<std::shared_ptr<void>> kept_;
    std::shared_ptr<std::atomic<int>> exit_code_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> loop_alive_ = std::make_shared<std::atomic<bool>>(false);
};

// Where the embedded page files are served: "app://localhost/<key>".
inline constexpr const char* kEmbeddedScheme = "app";
inline constexpr const char* kEmbeddedHost = "localhost";

// Where the windows load their pages from, and what counts as the application's own page for
// the bridge. The development build (preset `dev`, VELMOR_DEV_SERVER) loads them from the
// page's development server, `npm run dev` in web/, instead of the embedded files.
// That build says so on standard error and in its windows' titles, and loads a page only from a
// development server of its own user (shell/dev_server.hpp).
#ifdef VELMOR_DEV_SERVER
inline constexpr bool kDevelopmentBuild = true;
inline constexpr const char* kPageScheme = "http";
inline constexpr const char* kPageHost = "127.0.0.1:1421";  // kDevServerHost:kDevServerPort
#else
inline constexpr bool kDevelopmentBuild = false;
inline constexpr const char* kPageScheme = kEmbeddedScheme;
inline constexpr const char* kPageHost = kEmbeddedHost;
#endif
inline constexpr const char* kDevelopmentTitle = " (development build)";

}  // namespace velmor::shell
