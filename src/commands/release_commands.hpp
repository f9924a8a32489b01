#pragma once
// The release commands' bodies: the updater's answer or its error's display text. A build
// without the updater makes them from release_commands_none.cpp, where they answer
// `kNoUpdaterText`.

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

Answer check_update(const CommandContext& context, const CommandRequest& request);
Answer install_update(const CommandContext& context, const CommandRequest& request);

}  // namespace velmor::commands
