#include "commands/arguments.hpp"

namespace velmor::commands {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

util::Result<const Json*> find_argument(const CommandRequest& request, std::string_view key) {
    const std::string command = request.name;
    const Json& body = std::get<Json>(request.args);
    if (body.is_object()) {
        auto it = body.find(key);
        if (it != body.end()) {
            return &*it;
        }
    }
    return util::err(invalid_args(
        key, command, "command " + command + " missing required key " + std::string(key)));
}

}  // namespace velmor::commands
