// The token vault over the Credential Manager: what a save leaves for the next process, and the
// memory-only fallback when the secret is over the store's limit.
#include <gtest/gtest.h>

#include "platform/windows/credential_manager_store.hpp"
#include "token_vault/token_vault.hpp"

namespace velmor::token_vault {
namespace {

constexpr const char* kService = "com.velmor.desktop-agent.vault-test";

std::unique_ptr<platform::CredentialStore> test_store() {
    return std::make_unique<platform::win32::KeychainStore>(kService, platform::kAccountName);
}

class VaultTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(test_store()->keychain_delete().ok()); }
    void TearDown() override { (void)test_store()->keychain_delete(); }
};

TEST_F(VaultTest, SavedTokenReachesTheNextVault) {
    TokenVault first(test_store());
    const TokenSaveResult saved = save_token(first, "srv-token-\xE2\x9C\x93");
    EXPECT_TRUE(saved.persisted);
    EXPECT_FALSE(saved.warning.has_value());

    TokenVault next(test_store());  // as after a restart: an empty cache
    const TokenLoadResult loaded = load_cached_or_stored_token(next);
    EXPECT_EQ(loaded.token, std::optional<std::string>("srv-token-\xE2\x9C\x93"));
    EXPECT_FALSE(loaded.warning.has_value());

    ASSERT_TRUE(clear_token(next).ok());
    TokenVault after_clear(test_store());
    EXPECT_FALSE(load_cached_or_stored_token(after_clear).token.has_value());
}

TEST_F(VaultTest, TokenOverTheLimitIsKeptInMemoryOnly) {
    TokenVault first(test_store());
    ASSERT_TRUE(save_token(first, "older").persisted);

    const std::string long_token(1281, 't');  // 2,562 bytes of UTF-16
    const TokenSaveResult saved = save_token(first, long_token);
    EXPECT_FALSE(saved.persisted);
    ASSERT_TRUE(saved.warning.has_value());
    EXPECT_TRUE(saved.warning->starts_with("could not write to the OS keychain: "))
        << *saved.warning;
    EXPECT_EQ(load_cached_or_stored_token(first).token, std::optional<std::string>(long_token));

    // The older entry was removed, so that no stale token survives a restart.
    TokenVault next(test_store());
    EXPECT_FALSE(load_cached_or_stored_token(next).token.has_value());
}

}  // namespace
}  // namespace velmor::token_vault
