#include "commands/token_commands.hpp"

#include "commands/arguments.hpp"
#include "commands/blocking.hpp"
#include "store/store.hpp"
#include "token_vault/legacy_migration.hpp"
#include "token_vault/token_vault.hpp"

namespace velmor::commands {
namespace {

using token_vault::TokenVault;

std::shared_ptr<TokenVault> find_vault(const CommandRequest& request) {
    const auto& states = request.context.states;
    return states ? states->get<TokenVault>() : nullptr;
}

std::shared_ptr<store::StoreRegistry> find_store_registry(const CommandRequest& request) {
    const auto& states = request.context.states;
    return states ? states->get<store::StoreRegistry>() : nullptr;
}

std::string vault_not_managed(std::string_view command) {
    return "state not managed for field `state` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

}  // namespace

void run_save_agent_token(CommandRequest& request) {
    auto token = read_argument(request, "token", util::read_string);
    if (!token.ok()) {
        request.responder.reject(token.error());
        return;
    }
    auto vault = find_vault(request);
    if (!vault) {
        request.responder.reject(vault_not_managed(request.name));
        return;
    }
    answer_after_blocking(request.responder, [vault, token = std::move(token).value()] {
        return token_vault::save_token(*vault, token);
    });
}

void run_load_agent_token(CommandRequest& request) {
    auto vault = find_vault(request);
    if (!vault) {
        request.responder.reject(vault_not_managed(request.name));
        return;
    }
    answer_after_blocking(request.responder, [vault, registry = find_store_registry(request)] {
        return token_vault::load_token(*vault, registry.get());
    });
}

void run_clear_agent_token(CommandRequest& request) {
    auto vault = find_vault(request);
    if (!vault) {
        request.responder.reject(vault_not_managed(request.name));
        return;
    }
    // The join error, or the delete's own error text, is the rejection.
    answer_after_blocking(request.responder, [vault] { return token_vault::clear_token(*vault); });
}

}  // namespace velmor::commands
