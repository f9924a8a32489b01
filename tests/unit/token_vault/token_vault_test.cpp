#include "token_vault/token_vault.hpp"

#include <gtest/gtest.h>

#include "fake_credential_store.hpp"
#include "stderr_capture.hpp"

namespace velmor::token_vault {
namespace {

using testing::FakeVault;
using testing::StderrCapture;

const std::string kMemoryOnlyTail =
    ". The agent token is kept in memory for this session only and is NOT written to disk; "
    "sign-in will be required after a restart.";

TEST(SaveToken, Outcomes) {
    struct Case {
        const char* name;
        std::optional<std::string> write_error, delete_error;
        TokenSaveResult expected;
        std::optional<std::string> entry_after;  // the entry held "old" before
        int deletes;
    };
    const Case cases[] = {
        {"write succeeds", std::nullopt, std::nullopt, {true, std::nullopt}, "new-token", 0},
        {"write fails: the old entry is deleted",
         "could not write to the OS keychain: denied",
         std::nullopt,
         {false, "could not write to the OS keychain: denied"},
         std::nullopt,
         1},
        {"write and delete fail: only the write's text",
         "could not write to the OS keychain: denied",
         "could not delete from the OS keychain: also denied",
         {false, "could not write to the OS keychain: denied"},
         "old",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVault f;
        f.entry->secret = "old";
        f.entry->write_error = c.write_error;
        f.entry->delete_error = c.delete_error;
        StderrCapture err;
        const auto result = save_token(*f.vault, "new-token");
        const auto lines = err.lines();
        EXPECT_EQ(result.persisted, c.expected.persisted);
        EXPECT_EQ(result.warning, c.expected.warning);
        EXPECT_EQ(f.vault->cached_token(), "new-token");  // whatever the store answered
        EXPECT_EQ(f.entry->secret, c.entry_after);
        EXPECT_EQ(f.entry->writes, 1);
        EXPECT_EQ(f.entry->deletes, c.deletes);
        if (c.write_error) {
            EXPECT_EQ(lines, std::vector<std::string>{"[token-vault] ERROR: " + *c.write_error +
                                                      kMemoryOnlyTail});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(SaveToken, EmptyTokenIsCachedAndWrittenLikeAnyOther) {
    FakeVault f;
    const auto result = save_token(*f.vault, "");
    EXPECT_TRUE(result.persisted);
    EXPECT_EQ(f.vault->cached_token(), "");
    EXPECT_EQ(f.entry->secret, "");
}

TEST(LoadToken, Outcomes) {
    struct Case {
        const char* name;
        std::optional<std::string> cached, entry, read_error;
        TokenLoadResult expected;
        std::optional<std::string> cache_after;
        int reads;
        std::vector<std::string> lines;
    };
    const std::string read_error = "could not read from the OS keychain: locked";
    const Case cases[] = {
        {"cache holds a token",
         "cached",
         "stored",
         std::nullopt,
         {"cached", std::nullopt},
         "cached",
         0,
         {}},
        {"the read finds a token",
         std::nullopt,
         "stored",
         std::nullopt,
         {"stored", std::nullopt},
         "stored",
         1,
         {}},
        {"no entry", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt, 1, {}},
        {"read error",
         std::nullopt,
         "stored",
         read_error,
         {std::nullopt, read_error},
         std::nullopt,
         1,
         {"[token-vault] ERROR: " + read_error + ". No saved session can be restored."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVault f;
        f.vault->set_cached_token(c.cached);
        f.entry->secret = c.entry;
        f.entry->read_error = c.read_error;
        StderrCapture err;
        const auto result = load_cached_or_stored_token(*f.vault);
        EXPECT_EQ(err.lines(), c.lines);
        EXPECT_EQ(result.token, c.expected.token);
        EXPECT_EQ(result.warning, c.expected.warning);
        EXPECT_EQ(f.vault->cached_token(), c.cache_after);
        EXPECT_EQ(f.entry->reads, c.reads);
        EXPECT_EQ(f.entry->secret, c.entry);  // a load never changes the entry
    }
}

TEST(LoadToken, ThereIsNoCacheOfAbsenceOrOfFailure) {
    FakeVault f;
    f.entry->read_error = "could not read from the OS keychain: locked";
    StderrCapture err;
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, std::nullopt);
    f.entry->read_error.reset();
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, std::nullopt);  // no entry
    f.entry->secret = "appeared";
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, "appeared");
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, "appeared");
    EXPECT_EQ(f.entry->reads, 3);  // the last load answered from the cache
    EXPECT_EQ(err.lines().size(), 1u);
}

TEST(LoadToken, AfterAFailedSaveTheTokenComesFromMemory) {
    FakeVault f;
    f.entry->write_error = "could not write to the OS keychain: denied";
    StderrCapture err;
    EXPECT_FALSE(save_token(*f.vault, "kept-in-memory").persisted);
    const auto loaded = load_cached_or_stored_token(*f.vault);
    EXPECT_EQ(loaded.token, "kept-in-memory");
    EXPECT_EQ(loaded.warning, std::nullopt);
    EXPECT_EQ(f.entry->reads, 0);
    EXPECT_EQ(err.lines().size(), 1u);  // the memory-only line, once
}

TEST(ClearToken, Outcomes) {
    struct Case {
        const char* name;
        std::optional<std::string> entry, delete_error;
        std::optional<std::string> entry_after;
    };
    const Case cases[] = {
        {"entry deleted", "stored", std::nullopt, std::nullopt},
        {"no entry", std::nullopt, std::nullopt, std::nullopt},
        {"delete fails", "stored", "could not delete from the OS keychain: denied", "stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVault f;
        f.vault->set_cached_token("cached");
        f.entry->secret = c.entry;
        f.entry->delete_error = c.delete_error;
        StderrCapture err;
        const auto status = clear_token(*f.vault);
        const auto lines = err.lines();
        EXPECT_EQ(f.vault->cached_token(), std::nullopt);  // empty whatever the store answered
        EXPECT_EQ(f.entry->secret, c.entry_after);
        EXPECT_EQ(f.entry->deletes, 1);
        if (c.delete_error) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), *c.delete_error);
            EXPECT_EQ(lines, std::vector<std::string>{"[token-vault] ERROR: " + *c.delete_error});
        } else {
            EXPECT_TRUE(status.ok());
            EXPECT_TRUE(lines.empty());
        }
    }
}

}  // namespace
}  // namespace velmor::token_vault
