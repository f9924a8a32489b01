#pragma once
// The one door through which the page's named native commands reach native code.

#include <string_view>
#include <vector>

#include "commands/command_row.hpp"
#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

// The row whose name is exactly `name` (the names of its byte length, then whole-name
// comparisons), or null.
const CommandRow* find_command(std::string_view name);

// Every row, in table order.
std::vector<const CommandRow*> command_rows();

// Every command's name, in table order.
std::vector<std::string_view> command_names();

// Whether the command `name` reads its arguments as text.
bool reads_arguments_as_text(std::string_view name);

// "Command {name} not found": the shell's answer to a name the dispatcher declined.
std::string command_not_found(std::string_view name);

// Runs a synchronous command to its end on the calling thread, or moves the request (with a copy
// of the context) onto the blocking pool. Returns false, leaving the request untouched and
// unanswered, for a name it does not handle.
bool dispatch_command(const CommandContext& context, CommandRequest& request);

}  // namespace velmor::commands
