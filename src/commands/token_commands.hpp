#pragma once
// The token commands: each runs on a worker and hands its vault work to the blocking pool, which
// answers the page with the result, the credential store's error text or the join-error text.

#include "commands/request.hpp"

namespace velmor::commands {

void run_save_agent_token(CommandRequest& request);   // {"persisted":bool,"warning":text|null}
void run_load_agent_token(CommandRequest& request);   // {"token":text|null,"warning":text|null}
void run_clear_agent_token(CommandRequest& request);  // null, or the delete's error text

}  // namespace velmor::commands
