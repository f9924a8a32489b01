/*
 * Builds the argument error texts and looks up one member of a command's arguments. Arguments that
 * are not an object and a missing key both give the same missing-key error.
 */
#include "commands/arguments.hpp"

namespace velmor::commands {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

std::string unreadable_args(std::string_view command, std::string_view reason) {
    std::string text = "invalid args for command `";
    text.append(command).append("`: ").append(reason);
    return text;
}

util::Result<const Json*> find_member(const Json& args, std::string_view command,
                                      std::string_view key) {
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) {
            return &*it;
        }
    }
    // Example: command open and key path give "invalid args `path` for command `open`: command
    // open missing required key path".
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return util::err(invalid_args(key, command, reason));
}

}  // namespace velmor::commands
