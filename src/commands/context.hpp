#pragma once
// What the command bodies work on, made once at start by `app::run` and handed to every body.

#include <memory>

#include "platform/services.hpp"
#include "state/app_state.hpp"
#include "store/store.hpp"
#include "token_vault/token_vault.hpp"
#include "updater/release_logic.hpp"

namespace velmor::commands {

struct CommandContext {
    std::shared_ptr<state::AppState> app_state = nullptr;
    std::shared_ptr<token_vault::TokenVault> vault = nullptr;
    std::shared_ptr<store::StoreRegistry> stores = nullptr;
    std::shared_ptr<platform::Services> services = nullptr;
    // The updater's settings and install hooks; null in a test's context, where the release
    // commands answer `updater::kNoUpdaterText`.
    std::shared_ptr<const updater::ReleaseLogic> release = nullptr;
};

}  // namespace velmor::commands
