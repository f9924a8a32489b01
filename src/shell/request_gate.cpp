#include "shell/request_gate.hpp"

#include <optional>

#include "commands/arguments.hpp"
#include "commands/dispatcher.hpp"
#include "shell/bridge_key.hpp"
#include "shell/request_envelope.hpp"
#include "util/json_parse.hpp"

namespace velmor::shell {
namespace {

util::Result<Route> admit_plugin(const PermissionSet& permissions, std::string_view name,
                                 util::Json args, const Caller& caller) {
    const auto bar = name.find('|');
    if (bar == std::string_view::npos) {
        return util::err("invalid plugin command `plugin:" + std::string(name) + "`");
    }
    const auto plugin = name.substr(0, bar);
    const auto operation = name.substr(bar + 1);
    auto allowed = permissions.check(plugin, operation, caller.window_label, caller.local_page);
    if (!allowed.ok()) {
        return allowed.failure();
    }
    if (!args.is_object()) {
        return util::err(commands::unreadable_args("plugin:" + std::string(name),
                                                   util::invalid_type(args, "a map")));
    }
    return Route(PluginRoute{std::string(plugin), std::string(operation), std::move(args)});
}

// A message that cannot be read as a whole: a caller that holds the key is told why, naming the
// command when its name came before the fault; anyone else is refused for the key.
util::Result<Route> refuse_unreadable(const std::string& bridge_key, std::string_view message_json,
                                      const std::string& why) {
    const RequestEnvelope envelope = read_request_envelope(message_json);
    if (!envelope.key || !keys_equal(bridge_key, *envelope.key)) {
        return util::err("request refused: invalid bridge key");
    }
    if (!envelope.cmd) {
        return util::err("request refused: unreadable request: " + why);
    }
    return util::err(commands::unreadable_args(*envelope.cmd, why));
}

// A well-formed message for a command that reads its arguments as text (its row says so), with the
// right key, from one of the application's pages: the route with its arguments' text. Nothing for
// anything else, which takes the full reading below and its answers.
std::optional<Route> admit_as_text(const std::string& bridge_key, std::string_view message_json,
                                   const Caller& caller) {
    if (!caller.local_page) {
        return std::nullopt;
    }
    const auto envelope = read_plain_envelope(message_json);
    if (!envelope || !commands::reads_arguments_as_text(envelope->cmd) ||
        !keys_equal(bridge_key, std::string(envelope->key)) ||
        util::json_nesting_depth(message_json, util::kMaxJsonDepth) > util::kMaxJsonDepth ||
        !util::Json::accept(message_json)) {
        return std::nullopt;
    }
    return Route(
        CommandRoute{std::string(envelope->cmd), util::JsonText{std::string(envelope->args)}});
}

}  // namespace

std::string request_too_large_text() {
    return "request refused: the request is larger than " + std::to_string(kMaxRequestBytes) +
           " bytes";
}

util::Result<Route> RequestGate::admit(std::string_view message_json, const Caller& caller) const {
    if (message_json.size() > kMaxRequestBytes) {
        return util::err(request_too_large_text());
    }
    if (auto route = admit_as_text(bridge_key_, message_json, caller)) {
        return std::move(*route);
    }
    auto parsed = util::parse_json(message_json);  // within the nesting limit
    if (!parsed.ok()) {
        return refuse_unreadable(bridge_key_, message_json, parsed.error());
    }
    const util::Json message = std::move(parsed).value();
    if (!message.is_object() || !message.contains("key") || !message["key"].is_string() ||
        !keys_equal(bridge_key_, message["key"])) {
        return util::err("request refused: invalid bridge key");
    }
    if (!message.contains("cmd") || !message["cmd"].is_string()) {
        return util::err("request refused: no command name");
    }
    std::string name = message["cmd"];
    util::Json args = message.contains("args") ? message["args"] : util::Json::object();
    if (name.rfind("plugin:", 0) == 0) {
        return admit_plugin(*permissions_, std::string_view(name).substr(7), std::move(args),
                            caller);
    }
    if (!caller.local_page) {
        return util::err("command " + name +
                         " not allowed for a page loaded from a remote address");
    }
    return Route(CommandRoute{std::move(name), std::move(args)});
}

}  // namespace velmor::shell
