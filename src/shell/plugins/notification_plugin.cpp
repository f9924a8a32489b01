// plugin:notification|... over libnotify (org.freedesktop.Notifications on the session bus).

#include <libnotify/notify.h>

#include "shell/app.hpp"
#include "shell/plugins/app_plugins.hpp"
#include "util/json_write.hpp"

namespace velmor::shell {

util::Status show_desktop_notification(const std::string& title, const std::string& body) {
    if (!notify_is_initted() && !notify_init(title.c_str())) {
        return util::err("the notification service is not available");
    }
    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(note, &error);
    g_object_unref(note);
    if (!shown) {
        std::string text = error != nullptr ? error->message : "notification not shown";
        g_clear_error(&error);
        return util::err(text);
    }
    return util::ok_status();
}

namespace {

class NotificationPlugin final : public Plugin {
  public:
    std::string name() const override { return "notification"; }

    util::Status init(App& app, const util::Json&) override {
        notify_init(app.config().product_title.c_str());
        return util::ok_status();
    }

    bool call(PluginCall& call) override {
        const auto& op = call.operation;
        if (op == "is_permission_granted") {
            call.responder.respond(util::to_json_text(true));
            return true;
        }
        if (op == "request_permission" || op == "permission_state" || op == "check_permissions") {
            call.responder.respond(std::string(
                op == "check_permissions" ? R"({"display":"granted"})" : R"("granted")"));
            return true;
        }
        if (op != "notify" && op != "show") {
            return false;
        }
        const auto options = call.args.value("options", util::Json::object());
        if (!options.is_object()) {
            call.responder.reject("invalid args `options` for command `" + op +
                                  "`: " + util::invalid_type(options, "a map"));
            return true;
        }
        const auto title = options.value("title", call.app.config().product_title);
        const auto body = options.value("body", std::string());
        auto shown = show_desktop_notification(title, body);
        if (!shown.ok()) {
            call.responder.reject(shown.error());
        } else {
            call.responder.respond(util::to_json_text(nullptr));
        }
        return true;
    }

    void on_exit(App&) override {
        if (notify_is_initted()) {
            notify_uninit();
        }
    }
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin() {
    return std::make_unique<NotificationPlugin>();
}

}  // namespace velmor::shell
