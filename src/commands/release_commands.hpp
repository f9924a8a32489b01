#pragma once
// The release commands' bodies: the release logic's answer or its error's display text.

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

Answer check_update(const CommandContext& context, const CommandRequest& request);
Answer install_update(const CommandContext& context, const CommandRequest& request);

}  // namespace velmor::commands
