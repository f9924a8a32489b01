// The token vault on a real Secret Service. Each suite runs on its own private session bus:
//   Keyring.*           gnome-keyring with an unlocked login keyring (tests/linux/with-keyring)
//   NoSecretService.*   a bus on which no Secret Service exists (tests/linux/with-bare-bus)
//   PromptingKeyring.*  gnome-keyring that must prompt for a new keyring's password
// No token may appear on standard error or in the settings file, whatever happens.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "commands/dispatcher.hpp"
#include "platform/credential_store.hpp"
#include "platform/linux/secret_service_store.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"
#include "token_vault/legacy_migration.hpp"

namespace velmor {
namespace {

using platform::linux_secret::SecretServiceStore;
using util::Json;

struct Process {
    int status = -1;
    std::string out, err;
};

// Runs a shell command, collecting its standard output and error.
Process run(const std::string& command) {
    test::TempDir dir;
    const auto out = dir.path() / "out", err = dir.path() / "err";
    Process r;
    r.status = std::system((command + " >" + out.string() + " 2>" + err.string()).c_str());
    r.out = test::read_text(out);
    r.err = test::read_text(err);
    return r;
}

// One run of the agent: a new process with a new vault.
Process agent(const std::string& command, const std::optional<std::string>& token = std::nullopt) {
    std::string line = VELMOR_VAULT_AGENT;
    line.append(" ").append(command);
    if (token) {
        line.append(" '").append(*token).append("'");  // the tests' tokens hold no single quote
    }
    return run(line);
}

// The token's entry as another Secret Service client sees it.
Process lookup_entry() {
    return run("secret-tool lookup service com.velmor.desktop-agent account agent-token");
}

std::filesystem::path settings_file() {
    return store::default_data_dir() / "agent-config.json";
}

void expect_token_nowhere(const std::string& token, const Process& r) {
    EXPECT_EQ(r.err.find(token), std::string::npos) << "standard error: " << r.err;
    if (std::filesystem::exists(settings_file())) {
        EXPECT_EQ(test::read_text(settings_file()).find(token), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------------
// gnome-keyring, unlocked

class Keyring : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.keychain_delete().ok());
        std::filesystem::remove(settings_file());
    }
    SecretServiceStore store{platform::kServiceName, platform::kAccountName};
};

TEST_F(Keyring, TokenSurvivesARestartUntilCleared) {
    const std::string token = "eyJhbGciOi.t\xC3\xB6ken-\xF0\x9F\x94\x91.sig";
    Process r = agent("load");
    EXPECT_EQ(r.out, "ok {\"token\":null,\"warning\":null}\n");
    EXPECT_EQ(r.err, "");

    r = agent("save", token);
    EXPECT_EQ(r.out, "ok {\"persisted\":true,\"warning\":null}\n");
    expect_token_nowhere(token, r);
    EXPECT_EQ(lookup_entry().out, token);

    r = agent("load");  // a new process: the token comes from the keyring
    EXPECT_EQ(r.out, "ok {\"token\":\"" + token + "\",\"warning\":null}\n");
    expect_token_nowhere(token, r);

    r = agent("clear");
    EXPECT_EQ(r.out, "ok null\n");
    EXPECT_EQ(lookup_entry().out, "");
    r = agent("load");
    EXPECT_EQ(r.out, "ok {\"token\":null,\"warning\":null}\n");
    r = agent("clear");  // nothing left: still fine
    EXPECT_EQ(r.out, "ok null\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Keyring, LegacyTokenMovesFromTheSettingsFileIntoTheKeyring) {
    const std::string token = "legacy-plain-text-token";
    test::write_text(settings_file(), R"({"themeMode":"dark","session":{"apiToken":")" + token +
                                          R"(","serverUrl":"https://a.test"}})");
    Process r = agent("load");
    EXPECT_EQ(r.out, "ok {\"token\":\"" + token + "\",\"warning\":null}\n");
    EXPECT_EQ(r.err, "[token-vault] legacy token migration: Migrated\n");
    expect_token_nowhere(token, r);
    EXPECT_EQ(Json::parse(test::read_text(settings_file())),
              Json::parse(R"({"themeMode":"dark","session":{"serverUrl":"https://a.test"}})"));
    EXPECT_EQ(lookup_entry().out, token);

    r = agent("load");  // the next start finds nothing to migrate and the token in the keyring
    EXPECT_EQ(r.out, "ok {\"token\":\"" + token + "\",\"warning\":null}\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Keyring, SecretsRoundTripExactly) {
    const std::string emoji = "\xF0\x9F\x94\x91";  // four UTF-16 bytes each
    std::string at_limit;
    for (int i = 0; i < 640; ++i) {
        at_limit += emoji;
    }
    const std::string tokens[] = {"", "a b\tc\"d\\e", std::string(1280, 'x'), at_limit};
    for (const auto& token : tokens) {
        ASSERT_TRUE(store.keychain_write("an older token").ok());
        auto written = store.keychain_write(token);  // replaces the secret
        ASSERT_TRUE(written.ok()) << written.error();
        auto read = store.keychain_read();
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, std::optional<std::string>(token));
    }
    ASSERT_TRUE(store.keychain_delete().ok());
    auto read = store.keychain_read();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, std::nullopt);
}

TEST_F(Keyring, SecretsOverThePlatformLimitAreRefused) {
    std::string emoji_over_limit = "x";  // 2 + 640 * 4 UTF-16 bytes
    for (int i = 0; i < 640; ++i) {
        emoji_over_limit += "\xF0\x9F\x94\x91";
    }
    for (const std::string& token : {std::string(1281, 'x'), emoji_over_limit}) {
        auto written = store.keychain_write(token);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(),
                  "could not write to the OS keychain: the secret is longer than the platform "
                  "limit of 2560 bytes");
    }
    // Through the vault: kept in memory, no entry left behind.
    token_vault::TokenVault vault(platform::make_credential_store());
    ASSERT_TRUE(vault.backend().keychain_write("older").ok());
    ::testing::internal::CaptureStderr();
    const auto saved = token_vault::save_token(vault, std::string(2000, 'z'));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved.persisted);
    EXPECT_EQ(err.find("zzzz"), std::string::npos);
    EXPECT_EQ(token_vault::load_cached_or_stored_token(vault).token, std::string(2000, 'z'));
    EXPECT_EQ(*store.keychain_read(), std::nullopt);
}

TEST_F(Keyring, OnlyTheAgentsOwnEntryIsTouched) {
    const auto other =
        run("printf other-secret | secret-tool store --label=other service com.velmor.desktop-agent"
            " account someone-else");
    ASSERT_EQ(other.status, 0) << other.err;
    ASSERT_TRUE(store.keychain_write("mine").ok());
    EXPECT_EQ(*store.keychain_read(), std::optional<std::string>("mine"));
    ASSERT_TRUE(store.keychain_delete().ok());
    EXPECT_EQ(*store.keychain_read(), std::nullopt);
    EXPECT_EQ(run("secret-tool lookup service com.velmor.desktop-agent account someone-else").out,
              "other-secret");
    const auto listed = run("secret-tool search --all service com.velmor.desktop-agent");
    EXPECT_EQ(listed.out.find("VelmorDesk Agent server token"), std::string::npos);
    // An entry that another client wrote under the two names is the token's entry.
    ASSERT_EQ(run("printf from-elsewhere | secret-tool store --label=x service "
                  "com.velmor.desktop-agent account agent-token")
                  .status,
              0);
    EXPECT_EQ(*store.keychain_read(), std::optional<std::string>("from-elsewhere"));
    ASSERT_TRUE(store.keychain_write("mine").ok());  // replaces it: no second entry
    EXPECT_EQ(*store.keychain_read(), std::optional<std::string>("mine"));
    EXPECT_EQ(lookup_entry().out, "mine");
    const auto entries =
        run("secret-tool search --all service com.velmor.desktop-agent account agent-token").out;
    EXPECT_EQ(entries.find("from-elsewhere"), std::string::npos) << entries;
    EXPECT_NE(run("secret-tool search --all service com.velmor.desktop-agent account agent-token")
                  .out.find("label = VelmorDesk Agent server token"),
              std::string::npos);
}

TEST_F(Keyring, OverlappingCallsFromManyThreadsEachComplete) {
    // The token commands run on blocking-pool threads, several at once.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            SecretServiceStore own(platform::kServiceName, platform::kAccountName);
            for (int i = 0; i < 5; ++i) {
                std::string error;
                if (t % 2 == 0) {
                    auto written = own.keychain_write("token-" + std::to_string(t));
                    error = written.ok() ? "" : written.error();
                } else {
                    auto read = own.keychain_read();
                    error = read.ok() ? "" : read.error();
                }
                if (!error.empty()) {
                    ADD_FAILURE() << error;
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    auto read = store.keychain_read();
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(read->value().rfind("token-", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// A session bus without a Secret Service

TEST(NoSecretService, EveryOperationReportsTheKeychainUnavailable) {
    SecretServiceStore store(platform::kServiceName, platform::kAccountName);
    const std::string prefix = "OS keychain unavailable: ";
    auto read = store.keychain_read();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().rfind(prefix, 0), 0u) << read.error();
    auto written = store.keychain_write("never-stored");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().rfind(prefix, 0), 0u) << written.error();
    EXPECT_EQ(written.error().find("never-stored"), std::string::npos);
    auto deleted = store.keychain_delete();
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().rfind(prefix, 0), 0u) << deleted.error();
}

TEST(NoSecretService, TheTokenIsServedFromMemory) {
    const std::string token = "memory-only-token";
    test::TempDir dir;
    const commands::CommandContext context{
        .vault = std::make_shared<token_vault::TokenVault>(platform::make_credential_store()),
        .stores = std::make_shared<store::StoreRegistry>(dir.path())};
    auto call = [&](const char* name, Json args) {
        std::promise<commands::Answer> promise;
        commands::CommandRequest request{
            name, std::move(args),
            commands::Responder([&](commands::Answer a) { promise.set_value(std::move(a)); }),
            commands::InvokeContext{"main"}};
        auto future = promise.get_future();
        EXPECT_TRUE(commands::dispatch_command(context, request));
        auto answer = future.get();
        return answer.ok() ? answer.value() : "ERR:" + answer.error();
    };
    ::testing::internal::CaptureStderr();
    const auto saved = call("save_agent_token", {{"token", token}});
    const auto loaded = call("load_agent_token", Json::object());
    const std::string err = ::testing::internal::GetCapturedStderr();

    const auto answer = Json::parse(saved);
    EXPECT_EQ(answer["persisted"], false);
    const std::string warning = answer["warning"];
    EXPECT_EQ(warning.rfind("OS keychain unavailable: ", 0), 0u) << warning;
    EXPECT_EQ(loaded, "{\"token\":\"" + token + "\",\"warning\":null}");
    EXPECT_EQ(err, "[token-vault] ERROR: " + warning +
                       ". The agent token is kept in memory for this session only and is NOT "
                       "written to disk; sign-in will be required after a restart.\n");
    EXPECT_EQ(err.find(token), std::string::npos);
}

TEST(NoSecretService, ALoadAtStartWarnsAndAnswersNoToken) {
    Process r = agent("load");
    ASSERT_EQ(r.out.rfind("ok {\"token\":null,\"warning\":\"OS keychain unavailable: ", 0), 0u)
        << r.out;
    const auto warning = Json::parse(r.out.substr(3))["warning"].get<std::string>();
    EXPECT_EQ(r.err, "[token-vault] ERROR: " + warning + ". No saved session can be restored.\n");
}

// ---------------------------------------------------------------------------------------------
// A keyring that wants to prompt: the time-out ends the wait

TEST(PromptingKeyring, AWriteThatWouldPromptTimesOutAndTheVaultFallsBackToMemory) {
    token_vault::TokenVault vault(std::make_unique<SecretServiceStore>(
        platform::kServiceName, platform::kAccountName, std::chrono::milliseconds(2000)));
    ::testing::internal::CaptureStderr();
    const auto saved = token_vault::save_token(vault, "prompted-token");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved.persisted);
    ASSERT_TRUE(saved.warning.has_value());
    EXPECT_EQ(*saved.warning,
              "could not write to the OS keychain: the Secret Service did not answer within "
              "2000 ms");
    EXPECT_EQ(err.find("prompted-token"), std::string::npos);
    EXPECT_EQ(token_vault::load_cached_or_stored_token(vault).token, "prompted-token");
}

}  // namespace
}  // namespace velmor
