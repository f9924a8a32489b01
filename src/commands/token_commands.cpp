#include "commands/token_commands.hpp"

#include "commands/answer.hpp"
#include "commands/arguments.hpp"
#include "token_vault/legacy_migration.hpp"
#include "token_vault/token_vault.hpp"

namespace velmor::commands {

Answer save_agent_token(const CommandContext& context, const CommandRequest& request) {
    auto token = read_argument(request, "token", util::read_string);
    if (!token.ok()) {
        return std::move(token).failure();
    }
    return to_answer(token_vault::save_token(*context.vault, *token));
}

Answer load_agent_token(const CommandContext& context, const CommandRequest&) {
    return to_answer(token_vault::load_token(*context.vault, context.stores.get()));
}

Answer clear_agent_token(const CommandContext& context, const CommandRequest&) {
    // The delete's own error text is the rejection.
    return to_answer(token_vault::clear_token(*context.vault));
}

}  // namespace velmor::commands
