#pragma once
// Reading one named argument of a command, with the dispatcher's error texts.

#include <string_view>

#include "commands/request.hpp"

namespace velmor::commands {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

// The member `key` of the arguments, or the argument error for a missing key or a body that is
// not an object.
util::Result<const Json*> find_argument(const CommandRequest& request, std::string_view key);

// Finds and converts the member `key` with `reader`; reader errors become argument errors.
template <typename Reader>
auto read_argument(const CommandRequest& request, std::string_view key, Reader reader)
    -> decltype(reader(std::declval<const Json&>())) {
    auto member = find_argument(request, key);
    if (!member.ok()) {
        return util::err(std::move(member).error());
    }
    auto value = reader(**member);
    if (!value.ok()) {
        return util::err(invalid_args(key, request.name, value.error()));
    }
    return value;
}

}  // namespace velmor::commands
