// The token commands through the dispatcher: their JSON answers and failure texts.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>

#include "commands/dispatcher.hpp"
#include "fake_credential_store.hpp"
#include "stderr_capture.hpp"
#include "store/temp_dir.hpp"
#include "token_vault/legacy_migration.hpp"

namespace velmor::commands {
namespace {

using token_vault::testing::FakeVault;
using token_vault::testing::StderrCapture;

// Sends the command and waits for its answer: the JSON text, or "ERR:" and the error text.
std::string call(const CommandContext& context, std::string name, const char* args = "{}") {
    // The responder may run on another thread, so the answer is handed over under this mutex and
    // condition variable.
    std::mutex m;
    std::condition_variable cv;
    std::optional<Answer> answer;
    CommandRequest request{std::move(name), Json::parse(args), Responder([&](Answer a) {
                               std::lock_guard lock(m);
                               answer.emplace(std::move(a));
                               cv.notify_all();
                           }),
                           InvokeContext{"main"}};
    // When the dispatcher does not take the command, the call returns at once instead of waiting
    // for an answer.
    if (!dispatch_command(context, request)) {
        return "<declined>";
    }
    std::unique_lock lock(m);
    // The predicate also covers an answer that arrived before the wait began.
    cv.wait(lock, [&] { return answer.has_value(); });
    return answer->ok() ? answer->value() : "ERR:" + answer->error();
}

struct Agent {
    test::TempDir dir;
    FakeVault f;
    std::shared_ptr<store::StoreRegistry> registry =
        std::make_shared<store::StoreRegistry>(dir.path());
    // context is declared last because it is built from f.vault and registry, which must already
    // exist.
    CommandContext context{.vault = f.vault, .stores = registry};

    std::string call(std::string name, const char* args = "{}") {
        return commands::call(context, std::move(name), args);
    }
};

TEST(TokenCommands, SaveLoadClear) {
    Agent a;
    EXPECT_EQ(a.call("load_agent_token"), R"({"token":null,"warning":null})");
    EXPECT_EQ(a.call("save_agent_token", R"({"token":"t\u00f6k\"en","other":1})"),
              R"({"persisted":true,"warning":null})");
    EXPECT_EQ(a.f.entry->secret, "t\xC3\xB6k\"en");
    EXPECT_EQ(a.call("load_agent_token"), R"({"token":"tök\"en","warning":null})");
    EXPECT_EQ(a.call("clear_agent_token"), "null");
    EXPECT_EQ(a.f.entry->secret, std::nullopt);
    // The fake's delete succeeds even with no entry, so a second clear still answers null.
    EXPECT_EQ(a.call("clear_agent_token"), "null");  // nothing left to delete
    EXPECT_EQ(a.call("load_agent_token"), R"({"token":null,"warning":null})");
}

TEST(TokenCommands, CredentialStoreFailures) {
    Agent a;
    a.f.entry->write_error = "could not write to the OS keychain: denied";
    a.f.entry->read_error = "could not read from the OS keychain: locked";
    a.f.entry->delete_error = "could not delete from the OS keychain: gone away";
    StderrCapture err;
    EXPECT_EQ(a.call("load_agent_token"),
              R"({"token":null,"warning":"could not read from the OS keychain: locked"})");
    EXPECT_EQ(a.call("save_agent_token", R"({"token":"abc"})"),
              R"({"persisted":false,"warning":"could not write to the OS keychain: denied"})");
    // The failed write left abc in the cache, so this load answers without the failing read.
    EXPECT_EQ(a.call("load_agent_token"), R"({"token":"abc","warning":null})");  // memory
    EXPECT_EQ(a.call("clear_agent_token"), "ERR:could not delete from the OS keychain: gone away");
    a.f.entry->read_error.reset();
    a.f.entry->secret = "still-there";
    // The failed clear still emptied the cache, so this load reads the fresh entry from the store.
    EXPECT_EQ(a.call("load_agent_token"), R"({"token":"still-there","warning":null})");
    const auto lines = err.lines();
    // There is one stderr line each for the read, write and delete failures, and none may contain
    // the saved token.
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("abc"), std::string::npos) << line;
    }
}

TEST(TokenCommands, SaveArgumentErrorsChangeNothing) {
    Agent a;
    a.f.entry->secret = "old";
    const std::pair<const char*, const char*> cases[] = {
        {"{}",
         "ERR:invalid args `token` for command `save_agent_token`: command "
         "save_agent_token missing required key token"},
        {R"({"token":42})",
         "ERR:invalid args `token` for command `save_agent_token`: invalid "
         "type: integer `42`, expected a string"},
        {R"({"token":null})",
         "ERR:invalid args `token` for command `save_agent_token`: invalid "
         "type: null, expected a string"},
    };
    for (const auto& [args, expected] : cases) {
        EXPECT_EQ(a.call("save_agent_token", args), expected) << args;
    }
    // Each rejected call leaves the store unwritten, the cache empty and the old entry in place.
    EXPECT_EQ(a.f.entry->writes, 0);
    EXPECT_EQ(a.f.vault->cached_token(), std::nullopt);
    EXPECT_EQ(a.f.entry->secret, "old");
}

TEST(TokenCommands, ABodyThatFailsAnswersTheJoinError) {
    Agent a;
    a.f.entry->throw_on_read = true;
    const auto answer = a.call("load_agent_token");
    // The task number varies, so only its digits are matched; the quoted message is the
    // exception's text.
    EXPECT_TRUE(std::regex_match(
        answer, std::regex(R"(ERR:task \d+ failed with message "backend blew up")")))
        << answer;
    a.f.entry->throw_on_read = false;
    // After the failed task, the same context answers normally.
    EXPECT_EQ(a.call("load_agent_token"), R"({"token":null,"warning":null})");
}

TEST(TokenCommands, LoadMigratesALegacyTokenFirst) {
    Agent a;
    test::write_text(a.dir.path() / "agent-config.json",
                     R"({"session":{"apiToken":"legacy","agentId":3}})");
    StderrCapture err;
    // The load ran the migration before answering. The token came from the settings file, now sits
    // in the fake keychain, and is gone from the file.
    EXPECT_EQ(a.call("load_agent_token"), R"({"token":"legacy","warning":null})");
    EXPECT_EQ(a.f.entry->secret, "legacy");
    EXPECT_EQ(test::read_text(a.dir.path() / "agent-config.json").find("legacy"),
              std::string::npos);
    EXPECT_EQ(err.lines(),
              std::vector<std::string>{"[token-vault] legacy token migration: Migrated"});
}

}  // namespace
}  // namespace velmor::commands
