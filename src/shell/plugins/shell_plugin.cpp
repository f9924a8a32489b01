// plugin:shell|open — opens an address with the desktop's default handler, within the open
// scope. The plugin starts no child process of its own.

#include <gio/gio.h>

#include <memory>

#include "platform/linux/engine_environment.hpp"
#include "shell/app.hpp"
#include "shell/plugins/app_plugins.hpp"
#include "util/json_write.hpp"

namespace velmor::shell {

namespace {

class ShellPlugin final : public Plugin {
  public:
    std::string name() const override { return "shell"; }

    util::Status init(App&, const util::Json& settings) override {
        enabled_ = settings.is_object() && settings.value("open", false) == true;
        return util::ok_status();
    }

    bool call(PluginCall& call) override {
        if (call.operation != "open") {
            return false;
        }
        auto path = text_argument(call, "path");
        if (!path.ok()) {
            call.responder.reject(path.error());
            return true;
        }
        if (call.args.contains("with") && !call.args["with"].is_null()) {
            call.responder.reject("opening with a chosen program is not allowed");
            return true;
        }
        if (!enabled_ || !open_scope_admits(*path)) {
            call.responder.reject(
                "Scoped command argument at position 0 was found, but failed "
                "regex validation " +
                std::string(kDefaultOpenScope));
            return true;
        }
        // Asynchronous: finding and starting the handler can wait on the session bus (an
        // application started by D-Bus activation, a desktop portal).
        GAppLaunchContext* launch = platform::new_user_launch_context();
        g_app_info_launch_default_for_uri_async(path->c_str(), launch, nullptr, on_opened,
                                                new commands::Responder(call.responder));
        g_object_unref(launch);
        return true;
    }

  private:
    static void on_opened(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<commands::Responder> responder(static_cast<commands::Responder*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
            std::string text = error != nullptr ? error->message : "cannot open the address";
            g_clear_error(&error);
            responder->reject(text);
            return;
        }
        responder->respond(util::to_json_text(nullptr));
    }

    bool enabled_ = false;
};

}  // namespace

std::unique_ptr<Plugin> make_shell_plugin() {
    return std::make_unique<ShellPlugin>();
}

}  // namespace velmor::shell
