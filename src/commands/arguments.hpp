#pragma once
// Reading the named arguments of a command, and the argument error texts: one home for every
// reader of a command's or a plugin operation's arguments.

#include <string_view>

#include "commands/request.hpp"

namespace velmor::commands {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// "invalid args for command `{command}`: {reason}": the arguments could not be read as a whole.
std::string unreadable_args(std::string_view command, std::string_view reason);

// The member `key` of `args` (the arguments of `command`), or the argument error for a missing
// key or arguments that are not an object.
util::Result<const Json*> find_member(const Json& args, std::string_view command,
                                      std::string_view key);

// Finds and converts the member `key` with `reader`; reader errors become argument errors.
template <typename Reader>
auto read_member(const Json& args, std::string_view command, std::string_view key, Reader reader)
    -> decltype(reader(std::declval<const Json&>())) {
    auto member = find_member(args, command, key);
    if (!member.ok()) {
        return std::move(member).failure();
    }
    auto value = reader(**member);
    if (!value.ok()) {
        return util::err(invalid_args(key, command, value.error()));
    }
    return value;
}

// The same over a request whose arguments are read into JSON.
template <typename Reader>
auto read_argument(const CommandRequest& request, std::string_view key, Reader reader)
    -> decltype(reader(std::declval<const Json&>())) {
    return read_member(std::get<Json>(request.args), request.name, key, std::move(reader));
}

}  // namespace velmor::commands
