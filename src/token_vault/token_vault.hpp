#pragma once
// The keeper of the server token: the credential-store back end, an in-memory copy of the token
// (the cache), and the flag that lets the legacy migration take effect once per process.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"
#include "util/poisonable_mutex.hpp"

namespace velmor::token_vault {

struct TokenSaveResult {
    bool persisted = false;
    std::optional<std::string> warning;  // the credential store's error text when not persisted
};

struct TokenLoadResult {
    std::optional<std::string> token;
    std::optional<std::string> warning;  // the credential store's error text when reading failed
};

// {"persisted":…,"warning":…} and {"token":…,"warning":…}
void write_json(std::string& out, const TokenSaveResult& saved);
void write_json(std::string& out, const TokenLoadResult& loaded);

class TokenVault {
  public:
    explicit TokenVault(std::unique_ptr<platform::CredentialStore> backend)
        : backend_(std::move(backend)) {}

    platform::CredentialStore& backend() { return *backend_; }

    // Replaces the cached token. The lock is held for the replacement only; a poisoned lock is
    // used as it is.
    void set_cached_token(std::optional<std::string> value);
    std::optional<std::string> cached_token();

    // Held by the legacy migration for its whole run (and only by it).
    util::PoisonableMutex<bool>& migration_done() { return migration_done_; }

    // Held by save, clear and the store read for the cache update and the one credential-store
    // call that goes with it, so that the cache and the store end in the same order of changes:
    // a sign-out that overtakes a save's write would otherwise leave the token in the store.
    std::mutex& operations() { return operations_; }

  private:
    std::unique_ptr<platform::CredentialStore> backend_;
    util::PoisonableMutex<std::optional<std::string>> cache_;
    util::PoisonableMutex<bool> migration_done_{false};
    std::mutex operations_;  // taken after migration_done_, never before it
};

// Caches the token, then writes it to the credential store. Never fails: a refused write is
// reported in the result after one attempt to delete any older entry, so that no stale token
// survives a restart.
TokenSaveResult save_token(TokenVault& vault, const std::string& token);

// Answers from the cache, else reads the credential store (and caches what it finds). Runs no
// migration; `load_agent_token` runs it first.
TokenLoadResult load_cached_or_stored_token(TokenVault& vault);

// Empties the cache, then deletes the entry; the delete's error text on failure.
util::Status clear_token(TokenVault& vault);

// The room of the vault's log lines: "[token-vault] ...".
inline constexpr std::string_view kLogRoom = "token-vault";

}  // namespace velmor::token_vault
