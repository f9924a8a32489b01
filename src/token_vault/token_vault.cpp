#include "token_vault/token_vault.hpp"

#include <cstdio>
#include <mutex>

#include "util/json_write.hpp"
#include "util/log.hpp"

namespace velmor::token_vault {

void write_json(std::string& out, const TokenSaveResult& saved) {
    util::JsonObject(out)
        .member("persisted", saved.persisted)
        .member("warning", saved.warning)
        .close();
}

void write_json(std::string& out, const TokenLoadResult& loaded) {
    util::JsonObject(out).member("token", loaded.token).member("warning", loaded.warning).close();
}

void TokenVault::set_cached_token(std::optional<std::string> value) {
    std::optional<std::string> old;
    {
        auto cache = cache_.lock();
        old = std::exchange(*cache, std::move(value));
    }
    // `old` is released here, outside the lock.
}

std::optional<std::string> TokenVault::cached_token() {
    auto cache = cache_.lock();
    return *cache;
}

TokenSaveResult save_token(TokenVault& vault, const std::string& token) {
    std::lock_guard serial(vault.operations());
    vault.set_cached_token(token);
    auto written = vault.backend().keychain_write(token);
    if (written.ok()) {
        return {true, std::nullopt};
    }
    (void)vault.backend().keychain_delete();  // its own failure is not reported
    util::log(util::LogLevel::Error, kLogRoom,
              "ERROR: " + written.error() +
                  ". The agent token is kept in memory for this session only and is NOT "
                  "written to disk; sign-in will be required after a restart.");
    return {false, written.error()};
}

TokenLoadResult load_cached_or_stored_token(TokenVault& vault) {
    std::lock_guard serial(vault.operations());
    if (auto cached = vault.cached_token()) {
        return {std::move(cached), std::nullopt};
    }
    auto read = vault.backend().keychain_read();
    if (!read.ok()) {
        util::log(util::LogLevel::Error, kLogRoom,
                  "ERROR: " + read.error() + ". No saved session can be restored.");
        return {std::nullopt, read.error()};
    }
    if (!read->has_value()) {
        return {};
    }
    vault.set_cached_token(**read);
    return {std::move(*read), std::nullopt};
}

util::Status clear_token(TokenVault& vault) {
    std::lock_guard serial(vault.operations());
    vault.set_cached_token(std::nullopt);
    auto deleted = vault.backend().keychain_delete();
    if (!deleted.ok()) {
        util::log(util::LogLevel::Error, kLogRoom, "ERROR: " + deleted.error());
        return deleted.failure();
    }
    return util::ok_status();
}

}  // namespace velmor::token_vault
