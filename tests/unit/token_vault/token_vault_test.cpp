/*
 * Checks save_token, load_cached_or_stored_token and clear_token against the fake credential
 * store, mostly through case tables. Each case sets the vault's cache and the fake entry, captures
 * stderr, runs one call, and compares the result, cache, entry and call counts. The tables pin
 * three rules: a save caches the token whatever the store answers, a load reads the store only on
 * a cache miss and keeps neither absence nor failure, and a clear empties the cache even when the
 * delete fails. The last test runs a clear in the middle of a save through OverlappingStore.
 */
#include "token_vault/token_vault.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_credential_store.hpp"
#include "stderr_capture.hpp"

namespace velmor::token_vault {
namespace {

using testing::FakeVault;
using testing::StderrCapture;

// Appended to the write error to form the expected memory-only line.
const std::string kMemoryOnlyTail =
    ". The agent token is kept in memory for this session only and is NOT written to disk; "
    "sign-in will be required after a restart.";

// Table fields are plain pointers (null: none), which GCC 12 checks without false warnings.
std::optional<std::string> opt(const char* text) {
    // A null table field becomes nullopt, and any other text becomes that string.
    return text ? std::optional<std::string>(text) : std::nullopt;
}

constexpr const char* kWriteError = "could not write to the OS keychain: denied";

TEST(SaveToken, Outcomes) {
    struct Case {
        const char* name;
        const char* write_error;
        const char* delete_error;
        bool persisted;
        const char* warning;
        const char* entry_after;  // the entry held "old" before
        int deletes;
    };
    // A failed write is followed by one delete of the old entry. When that delete also fails,
    // "old" remains and the warning still carries only the write's text.
    const Case cases[] = {
        {"write succeeds", nullptr, nullptr, true, nullptr, "new-token", 0},
        {"write fails: the old entry is deleted", kWriteError, nullptr, false, kWriteError, nullptr,
         1},
        {"write and delete fail: only the write's text", kWriteError,
         "could not delete from the OS keychain: also denied", false, kWriteError, "old", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVault f;
        f.entry->secret = "old";
        f.entry->write_error = opt(c.write_error);
        f.entry->delete_error = opt(c.delete_error);
        StderrCapture err;
        const auto result = save_token(*f.vault, "new-token");
        const auto lines = err.lines();
        EXPECT_EQ(result.persisted, c.persisted);
        EXPECT_EQ(result.warning, opt(c.warning));
        EXPECT_EQ(f.vault->cached_token(), "new-token");  // whatever the store answered
        EXPECT_EQ(f.entry->secret, opt(c.entry_after));
        EXPECT_EQ(f.entry->writes, 1);
        EXPECT_EQ(f.entry->deletes, c.deletes);
        // Only the write failure is logged; a failed delete after it adds no line.
        if (c.write_error) {
            EXPECT_EQ(lines,
                      std::vector<std::string>{
                          "[token-vault] ERROR: " + std::string(c.write_error) + kMemoryOnlyTail});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(SaveToken, EmptyTokenIsCachedAndWrittenLikeAnyOther) {
    FakeVault f;
    // An empty token is not read as no token: it is cached, stored and reported as persisted.
    const auto result = save_token(*f.vault, "");
    EXPECT_TRUE(result.persisted);
    EXPECT_EQ(f.vault->cached_token(), "");
    EXPECT_EQ(f.entry->secret, "");
}

TEST(LoadToken, Outcomes) {
    constexpr const char* kReadError = "could not read from the OS keychain: locked";
    struct Case {
        const char* name;
        const char* cached;
        const char* entry;
        const char* read_error;
        const char* token;
        const char* warning;
        const char* cache_after;
        int reads;
        bool warning_line;
    };
    // A cache hit answers without reading the store, and a read that finds a token fills the
    // cache. A read error leaves cache and token empty, returns the error text as the warning, and
    // logs it with the no-session tail.
    const Case cases[] = {
        {"cache holds a token", "cached", "stored", nullptr, "cached", nullptr, "cached", 0, false},
        {"the read finds a token", nullptr, "stored", nullptr, "stored", nullptr, "stored", 1,
         false},
        {"no entry", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, false},
        {"read error", nullptr, "stored", kReadError, nullptr, kReadError, nullptr, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVault f;
        // Setting nullopt leaves the cache empty, which forces the store read.
        f.vault->set_cached_token(opt(c.cached));
        f.entry->secret = opt(c.entry);
        f.entry->read_error = opt(c.read_error);
        StderrCapture err;
        const auto result = load_cached_or_stored_token(*f.vault);
        if (c.warning_line) {
            EXPECT_EQ(err.lines(),
                      std::vector<std::string>{"[token-vault] ERROR: " + std::string(kReadError) +
                                               ". No saved session can be restored."});
        } else {
            EXPECT_TRUE(err.lines().empty());
        }
        EXPECT_EQ(result.token, opt(c.token));
        EXPECT_EQ(result.warning, opt(c.warning));
        EXPECT_EQ(f.vault->cached_token(), opt(c.cache_after));
        EXPECT_EQ(f.entry->reads, c.reads);
        EXPECT_EQ(f.entry->secret, opt(c.entry));  // a load never changes the entry
    }
}

TEST(LoadToken, ThereIsNoCacheOfAbsenceOrOfFailure) {
    FakeVault f;
    f.entry->read_error = "could not read from the OS keychain: locked";
    StderrCapture err;
    // A failed read and an empty read each leave the cache empty, so the next load reads again;
    // only the third read, which finds a token, fills the cache.
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, std::nullopt);
    f.entry->read_error.reset();
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, std::nullopt);  // no entry
    f.entry->secret = "appeared";
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, "appeared");
    EXPECT_EQ(load_cached_or_stored_token(*f.vault).token, "appeared");
    EXPECT_EQ(f.entry->reads, 3);  // the last load answered from the cache
    // Only the failed read is logged; a missing entry is silent.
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
    // The failed save still cached the token, so the load never reads the store.
    EXPECT_EQ(f.entry->reads, 0);
    EXPECT_EQ(err.lines().size(), 1u);  // the memory-only line, once
}

TEST(ClearToken, Outcomes) {
    struct Case {
        const char* name;
        const char* entry;
        const char* delete_error;
        const char* entry_after;
    };
    // Every case deletes once, even with no entry. A failed delete is returned as the status error
    // and logged with no extra text, and the cache is emptied in every case.
    const Case cases[] = {
        {"entry deleted", "stored", nullptr, nullptr},
        {"no entry", nullptr, nullptr, nullptr},
        {"delete fails", "stored", "could not delete from the OS keychain: denied", "stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVault f;
        f.vault->set_cached_token("cached");
        f.entry->secret = opt(c.entry);
        f.entry->delete_error = opt(c.delete_error);
        StderrCapture err;
        const auto status = clear_token(*f.vault);
        const auto lines = err.lines();
        EXPECT_EQ(f.vault->cached_token(), std::nullopt);  // empty whatever the store answered
        EXPECT_EQ(f.entry->secret, opt(c.entry_after));
        EXPECT_EQ(f.entry->deletes, 1);
        if (c.delete_error) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), c.delete_error);
            EXPECT_EQ(lines, std::vector<std::string>{"[token-vault] ERROR: " +
                                                      std::string(c.delete_error)});
        } else {
            EXPECT_TRUE(status.ok());
            EXPECT_TRUE(lines.empty());
        }
    }
}

// A credential store whose write, once begun, waits for a delete to arrive (or for a short
// while, when the vault keeps the delete out until the write is done).
class OverlappingStore final : public platform::CredentialStore {
  public:
    util::Result<std::optional<std::string>> keychain_read() override {
        std::lock_guard lock(mutex_);
        return secret_;
    }
    // Marks the write as begun, then waits up to 300 ms, with the mutex released, for a delete. A
    // delete that gets in during the wait is overwritten when the write stores its token. A delete
    // held back until the write returns runs after it and removes the token.
    util::Status keychain_write(const std::string& token) override {
        std::unique_lock lock(mutex_);
        writing_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(300), [&] { return deletes_ > 0; });
        secret_ = token;
        writing_ = false;
        return util::ok_status();
    }
    util::Status keychain_delete() override {
        std::lock_guard lock(mutex_);
        ++deletes_;
        secret_.reset();
        changed_.notify_all();
        return util::ok_status();
    }
    // Blocks until a write has begun, so the test's clear is issued while the save is in flight.
    void wait_until_writing() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return writing_; });
    }
    std::optional<std::string> secret() {
        std::lock_guard lock(mutex_);
        return secret_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::string> secret_;
    bool writing_ = false;
    int deletes_ = 0;
};

TEST(ClearToken, SignOutDuringASaveLeavesNoTokenBehind) {
    auto owned = std::make_unique<OverlappingStore>();
    // A reference is kept before ownership moves into the vault, so the test can still inspect the
    // store.
    OverlappingStore& store = *owned;
    TokenVault vault(std::move(owned));
    // The save runs on its own thread because the write blocks inside the store.
    std::thread saver([&] { (void)save_token(vault, "new-token"); });
    store.wait_until_writing();
    ASSERT_TRUE(clear_token(vault).ok());
    saver.join();
    // Signed out last: neither memory nor the credential store may still hold the token, or
    // the next start would sign in again.
    EXPECT_EQ(vault.cached_token(), std::nullopt);
    EXPECT_EQ(store.secret(), std::nullopt);
}

}  // namespace
}  // namespace velmor::token_vault
