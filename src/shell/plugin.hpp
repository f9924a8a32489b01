#pragma once
// A plugin of the shell: a named set of operations the page reaches as
// "plugin:<name>|<operation>", each checked against the permission set before it runs.

#include <optional>
#include <string>

#include "commands/request.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"
#include "util/result.hpp"

namespace velmor::shell {

class App;
class Window;

struct PluginCall {
    App& app;
    Window& window;  // the calling window
    std::string operation;
    util::Json args;  // the request's argument object
    commands::Responder responder;

    // Answers with the operation's JSON result or its error text.
    void answer(const util::Result<util::OrderedJson>& result) const {
        if (result.ok()) {
            responder.respond(util::to_json_text(result.value()));
        } else {
            responder.reject(result.error());
        }
    }
};

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Called once when the application is built, in registration order, with the plugin's
    // section of the configuration (null when it has none).
    virtual util::Status init(App& /*app*/, const util::Json& /*settings*/) {
        return util::ok_status();
    }
    // An operation's answer, given at once; nothing when this platform does not have it.
    using Outcome = std::optional<util::Result<util::OrderedJson>>;

    // Answers through call.responder, now or later. False when this platform does not have the
    // operation; the shell then answers that it is not supported. By default: `run`'s answer.
    virtual bool call(PluginCall& call) {
        auto outcome = run(call);
        if (!outcome) {
            return false;
        }
        call.answer(*outcome);
        return true;
    }
    // The operation run to its answer on the calling thread, for plugins that answer at once.
    virtual Outcome run(PluginCall& /*call*/) { return std::nullopt; }
    // The application's exit event, delivered in registration order.
    virtual void on_exit(App& /*app*/) {}
};

// "plugin:<plugin>|<operation> is not supported on this platform"
std::string not_supported(std::string_view plugin, std::string_view operation);

// Reads a text member of the call's arguments, with the command argument error texts.
util::Result<std::string> text_argument(const PluginCall& call, std::string_view key);

}  // namespace velmor::shell
