#include "token_vault/legacy_migration.hpp"

#include "token_vault/quoted_text.hpp"
#include "util/log.hpp"
#include "util/runtime.hpp"

namespace velmor::token_vault {
namespace {

using Kind = MigrationOutcome::Kind;

// Decides by the value that `apiToken` held; the copy of `session` no longer holds it.
MigrationOutcome take_token(TokenVault& vault, const util::Json& token) {
    if (!token.is_string() || token.get_ref<const std::string&>().empty()) {
        return {Kind::Stripped, {}};
    }
    auto saved = save_token(vault, token.get_ref<const std::string&>());
    if (saved.persisted) {
        return {Kind::Migrated, {}};
    }
    return {Kind::MigratedToMemoryOnly, saved.warning.value_or("")};
}

}  // namespace

std::string outcome_text(const MigrationOutcome& outcome) {
    switch (outcome.kind) {
        case Kind::NotNeeded:
            return "NotNeeded";
        case Kind::Migrated:
            return "Migrated";
        case Kind::Stripped:
            return "Stripped";
        case Kind::MigratedToMemoryOnly:
            return "MigratedToMemoryOnly(" + quoted_literal(outcome.warning) + ")";
    }
    return {};
}

util::Status store_set_session(store::Store& store, util::Json value) {
    store.set("session", std::move(value));
    return store.save();  // drops the auto-save that the change asked for
}

std::optional<MigrationOutcome> migrate_legacy_token(TokenVault& vault,
                                                     store::StoreRegistry* registry) {
    auto opened = registry != nullptr
                      ? registry->load(kSettingsFileName, std::chrono::milliseconds(100))
                      : util::Result<std::shared_ptr<store::Store>>(
                            util::err("the key-value store is not available"));
    if (!opened.ok()) {
        util::log(
            util::LogLevel::Error, kLogRoom,
            std::string("ERROR: could not open ") + kSettingsFileName + ": " + opened.error());
        return std::nullopt;
    }
    std::shared_ptr<store::Store> settings = std::move(opened).value();

    MigrationOutcome outcome;
    {
        auto done = vault.migration_done().lock();  // a poisoned flag is used as it is
        if (*done) {
            return outcome;
        }
        auto session = settings->get("session");
        if (session && session->is_object()) {
            auto member = session->find("apiToken");
            if (member != session->end()) {
                const util::Json token = std::move(*member);
                session->erase(member);
                outcome = take_token(vault, token);
                auto written = store_set_session(*settings, std::move(*session));
                if (!written.ok()) {
                    util::log(util::LogLevel::Error, kLogRoom,
                              std::string("ERROR: could not remove the plain-text token from ") +
                                  kSettingsFileName + ": " + written.error());
                }
            }
        }
        *done = true;
    }
    if (outcome.kind != Kind::NotNeeded) {
        util::log(util::LogLevel::Info, kLogRoom,
                  "legacy token migration: " + outcome_text(outcome));
    }
    return outcome;
}

TokenLoadResult load_token(TokenVault& vault, store::StoreRegistry* registry) {
    (void)migrate_legacy_token(vault, registry);
    return load_cached_or_stored_token(vault);
}

void spawn_legacy_token_migration(std::shared_ptr<TokenVault> vault,
                                  std::shared_ptr<store::StoreRegistry> registry) {
    // The handle is dropped: the task runs to its end and reports itself.
    (void)util::Runtime::shared().spawn_blocking(
        [vault = std::move(vault), registry = std::move(registry)] {
            (void)migrate_legacy_token(*vault, registry.get());
        });
}

}  // namespace velmor::token_vault
