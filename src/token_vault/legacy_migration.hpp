#pragma once
// Moving a token that an earlier version left in plain text in the settings file (the member
// `apiToken` of the object under `session` in agent-config.json) into the vault. The first run
// of a process that can open the settings file takes effect; every later run does nothing.

#include <memory>
#include <optional>
#include <string>

#include "store/store.hpp"
#include "token_vault/token_vault.hpp"
#include "util/json_read.hpp"

namespace velmor::token_vault {

inline constexpr const char* kSettingsFileName = "agent-config.json";

struct MigrationOutcome {
    enum class Kind { NotNeeded, Migrated, MigratedToMemoryOnly, Stripped };
    Kind kind = Kind::NotNeeded;
    std::string warning;  // MigratedToMemoryOnly: the credential store's error text

    bool operator==(const MigrationOutcome&) const = default;
};

// "Migrated", "Stripped", "NotNeeded", or MigratedToMemoryOnly("<quoted error text>").
std::string outcome_text(const MigrationOutcome& outcome);

// Runs the migration and reports it on standard error. Nothing when the settings file could not
// be opened (the next run tries again); otherwise what this run did. `registry` may be null.
std::optional<MigrationOutcome> migrate_legacy_token(TokenVault& vault,
                                                     store::StoreRegistry* registry);

// Sets `session` to `value` and writes the store's file at once.
util::Status store_set_session(store::Store& store, util::Json value);

// The body of `load_agent_token`: the migration first, then the cache or the credential store.
TokenLoadResult load_token(TokenVault& vault, store::StoreRegistry* registry);

// Hands the migration to the run time's blocking pool and returns without waiting.
void spawn_legacy_token_migration(std::shared_ptr<TokenVault> vault,
                                  std::shared_ptr<store::StoreRegistry> registry);

}  // namespace velmor::token_vault
