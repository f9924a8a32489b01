#pragma once
// The one door through which the page's named native commands reach native code.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/request.hpp"

namespace velmor::commands {

// A native command: the position of its row in the dispatcher's table.
enum class Command : std::size_t {};

// Matches a name exactly: the names of its byte length, then whole-name comparisons.
std::optional<Command> match_command(std::string_view name);

// Every command's name, in table order.
std::vector<std::string_view> command_names();

// "Command {name} not found": the shell's answer to a name the dispatcher declined.
std::string command_not_found(std::string_view name);

// Runs a synchronous command to its end on the calling thread, or moves the request into a task
// on the shared run time. Returns false, leaving the request untouched and unanswered, for a
// name it does not handle.
bool dispatch_command(CommandRequest& request);

}  // namespace velmor::commands
