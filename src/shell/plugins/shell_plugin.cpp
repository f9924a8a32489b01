// plugin:shell|open — opens an address with the desktop's default handler, within the open
// scope. The plugin starts no child process of its own.

#include "platform/engine_environment.hpp"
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
        platform::open_address_for_user(*path, [responder = call.responder](util::Status opened) {
            if (!opened.ok()) {
                responder.reject(opened.error());
                return;
            }
            responder.respond(util::to_json_text(nullptr));
        });
        return true;
    }

  private:
    bool enabled_ = false;
};

}  // namespace

std::unique_ptr<Plugin> make_shell_plugin() {
    return std::make_unique<ShellPlugin>();
}

}  // namespace velmor::shell
