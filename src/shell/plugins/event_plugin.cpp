// plugin:event|... — the page's event listeners and events sent between page and native code.

#include <atomic>

#include "commands/arguments.hpp"
#include "shell/app.hpp"
#include "shell/plugins/core_plugins.hpp"
#include "util/json_write.hpp"

namespace velmor::shell {
namespace {

// The name must be non-empty and hold only ASCII letters, digits, '-', '/', ':' or '_':
// "app:ready" passes, "a b" fails. Reading bytes as unsigned char keeps isalnum within its defined
// range.
bool valid_event_name(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) {
            return false;
        }
    }
    return true;
}

class EventPlugin final : public Plugin {
  public:
    std::string name() const override { return "event"; }

    bool call(PluginCall& call) override {
        const auto& op = call.operation;
        // The operation is checked before any argument, so an unknown operation never reports a
        // bad event name.
        if (op != "listen" && op != "unlisten" && op != "emit" && op != "emit_to") {
            return false;
        }
        auto event = text_argument(call, "event");
        if (!event.ok()) {
            call.responder.reject(event.error());
            return true;
        }
        if (!valid_event_name(*event)) {
            call.responder.reject(
                "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
            return true;
        }
        // Read for every operation but used only by emit and emit_to; a missing payload becomes
        // null.
        const util::Json payload = call.args.value("payload", util::Json());
        if (op == "listen") {
            // One counter serves every window, and fetch_add plus one makes ids start at 1 and
            // stay distinct across concurrent listens.
            const auto id = next_id_.fetch_add(1) + 1;
            // The listener is kept on the calling window, under the event name.
            call.window.listeners()[*event].insert(id);
            call.responder.respond(std::to_string(id));
        } else if (op == "unlisten") {
            // eventId must be a non-negative integer; an unknown event or id is ignored and still
            // answered null.
            const auto id = call.args.value("eventId", util::Json());
            if (!id.is_number_unsigned()) {
                call.responder.reject(
                    commands::invalid_args("eventId", "unlisten", util::invalid_type(id, "u32")));
                return true;
            }
            auto& listeners = call.window.listeners();
            if (auto found = listeners.find(*event); found != listeners.end()) {
                found->second.erase(id.get<std::uint64_t>());
            }
            call.responder.respond(util::to_json_text(nullptr));
        } else if (op == "emit") {
            call.app.emit(*event, payload);
            call.responder.respond(util::to_json_text(nullptr));
        } else {
            // The target is either a bare label or an object whose "label" is text.
            const auto target = call.args.value("target", util::Json());
            std::string label;
            if (target.is_string()) {
                label = target.get<std::string>();
            } else if (target.is_object() && target.contains("label") &&
                       target["label"].is_string()) {
                label = target["label"].get<std::string>();
            } else {
                call.responder.reject(
                    commands::invalid_args("target", "emit_to", "expected a window label"));
                return true;
            }
            // An event for a label with no window is dropped, but the call is still answered null.
            if (call.app.get_window(label) != nullptr) {
                call.app.emit(*event, payload, label);
            }
            call.responder.respond(util::to_json_text(nullptr));
        }
        return true;
    }

  private:
    std::atomic<std::uint64_t> next_id_{0};
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() {
    return std::make_unique<EventPlugin>();
}

}  // namespace velmor::shell
