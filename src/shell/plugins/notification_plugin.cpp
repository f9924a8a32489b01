// plugin:notification|... : org.freedesktop.Notifications on the session bus, called
// asynchronously so that a service that is slow or never answers holds up nothing on the event
// loop.

#include <gio/gio.h>

#include <utility>

#include "commands/arguments.hpp"
#include "shell/app.hpp"
#include "shell/plugins/app_plugins.hpp"
#include "util/json_write.hpp"

namespace velmor::shell {
namespace {

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// The application name the notifications are sent under; set when the plugin starts.
std::string& sender_name() {
    // Empty until init runs; on_bus then falls back to the notification's own title as the
    // application name.
    static std::string name;
    return name;
}

// Heap state of one notification across both asynchronous steps: created by
// show_desktop_notification, passed as user data to the bus lookup and then to the Notify call,
// and freed by finish on whichever callback ends the chain.
struct PendingNotification {
    std::string title;
    std::string body;
    NotificationDone done;

    void finish(util::Status status) {
        if (done) {
            done(std::move(status));
        }
        // The object is gone after finish, so each caller returns at once without touching it.
        delete this;
    }
};

// Takes ownership of the error and frees it; the fallback text serves when GLib gave no error.
std::string error_text(GError* error, const char* fallback) {
    std::string text = error != nullptr ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingNotification*>(data);
    GError* error = nullptr;
    // The reply, typed "(u)" for the notification id, is only checked for success and then
    // released.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        pending->finish(util::err(error_text(error, "notification not shown")));
        return;
    }
    g_variant_unref(reply);
    pending->finish(util::ok_status());
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingNotification*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (bus == nullptr) {
        pending->finish(util::err(error_text(error, "the notification service is not available")));
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The configured product title is used once init has set it.
    const std::string& app_name = sender_name().empty() ? pending->title : sender_name();
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
    // no icon, no actions, the server's own time-out.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0U, "", pending->title.c_str(),
                      pending->body.c_str(), &actions, &hints, -1);
    // Ownership of pending passes to on_notified, which ends the chain on success or failure.
    g_dbus_connection_call(bus, kNotificationsName, kNotificationsPath, kNotificationsName,
                           "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, on_notified, pending);
    // Releases the reference g_bus_get_finish returned.
    g_object_unref(bus);
}

class NotificationPlugin final : public Plugin {
  public:
    std::string name() const override { return "notification"; }

    util::Status init(App& app, const util::Json&) override {
        sender_name() = app.config().product_title;
        return util::ok_status();
    }

    bool call(PluginCall& call) override {
        const auto& op = call.operation;
        // Permission queries always answer granted: the shell keeps no notification permission of
        // its own.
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
        // Options default to an empty object; one that is present but not an object is refused.
        const auto options = call.args.value("options", util::Json::object());
        if (!options.is_object()) {
            call.responder.reject(
                commands::invalid_args("options", op, util::invalid_type(options, "a map")));
            return true;
        }
        // A missing title falls back to the product title and a missing body to empty text.
        const auto title = options.value("title", call.app.config().product_title);
        const auto body = options.value("body", std::string());
        // The responder is copied into the callback, so the page is answered later on the event
        // loop while this returns true at once.
        show_desktop_notification(title, body, [responder = call.responder](util::Status shown) {
            if (!shown.ok()) {
                responder.reject(shown.error());
            } else {
                responder.respond(util::to_json_text(nullptr));
            }
        });
        return true;
    }
};

}  // namespace

void show_desktop_notification(const std::string& title, const std::string& body,
                               NotificationDone done) {
    // Returns before the bus is reached; the pending state is freed by finish in a callback.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus,
              new PendingNotification{title, body, std::move(done)});
}

std::unique_ptr<Plugin> make_notification_plugin() {
    return std::make_unique<NotificationPlugin>();
}

}  // namespace velmor::shell
