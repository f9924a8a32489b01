#pragma once
// The token commands: each runs on the blocking pool and answers the page with the result or the
// credential store's error text.

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

// {"persisted":bool,"warning":text|null}
Answer save_agent_token(const CommandContext& context, const CommandRequest& request);
// {"token":text|null,"warning":text|null}
Answer load_agent_token(const CommandContext& context, const CommandRequest& request);
// null, or the delete's error text
Answer clear_agent_token(const CommandContext& context, const CommandRequest& request);

}  // namespace velmor::commands
