/*
 * Drives migrate_legacy_token, which moves a plain-text session.apiToken out of the settings file
 * and into the vault, and checks what it reports. Each Fixture pairs a temporary folder, a fake
 * vault and a store registry rooted in that folder. A test writes the settings file and runs the
 * migration under a StderrCapture. It then compares the outcome kind, stderr lines, file text, the
 * vault's cache and the fake entry's counters. Further tests cover the once-per-vault flag, open
 * and write-back failures, a poisoned flag lock, overlapping loads, the spawned start-up task and
 * outcome_text.
 */
#include "token_vault/legacy_migration.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_credential_store.hpp"
#include "stderr_capture.hpp"
#include "store/temp_dir.hpp"

namespace velmor::token_vault {
namespace {

using testing::FakeVault;
using testing::StderrCapture;
using util::Json;
using Kind = MigrationOutcome::Kind;

// The fake store is given this exact text as its write error, and kMemoryOnlyLine is the whole
// stderr line expected when that write fails, so the two must agree.
const std::string kWriteError = "could not write to the OS keychain: denied";
const std::string kMemoryOnlyLine =
    "[token-vault] ERROR: " + kWriteError +
    ". The agent token is kept in memory for this session only and is NOT written to disk; "
    "sign-in will be required after a restart.";

// dir is declared before registry, so the folder exists when the registry is built on dir.path()
// and is removed only after the registry is destroyed.
struct Fixture {
    test::TempDir dir;
    FakeVault f;
    std::shared_ptr<store::StoreRegistry> registry =
        std::make_shared<store::StoreRegistry>(dir.path());
    std::filesystem::path file() const { return dir.path() / kSettingsFileName; }
    // nullopt means no file at all, which lets a case tell a missing file from one that was
    // written.
    std::optional<std::string> file_text() const {
        if (!std::filesystem::exists(file())) {
            return std::nullopt;
        }
        return test::read_text(file());
    }
};

// Settings files the migration leaves untouched; written compact, unlike the store's own
// pretty output, so that any write shows.
TEST(LegacyMigration, NothingToMigrateLeavesTheFileUntouched) {
    // Each entry must read as nothing to migrate: no file, no session, a session that is a string,
    // an array or null, and an object whose key differs only in case.
    const std::optional<std::string> files[] = {
        std::nullopt,  // no settings file
        R"({"themeMode":"dark"})",
        R"({"session":"apiToken","themeMode":"dark"})",
        R"({"session":["apiToken"]})",
        R"({"session":{"serverUrl":"https://a.test","ApiToken":"case matters"}})",
        R"({"session":null})",
    };
    for (const auto& contents : files) {
        SCOPED_TRACE(contents.value_or("<no file>"));
        // Each case gets a fresh Fixture because the migration flag lives in the vault, and a flag
        // left set would turn every later case into NotNeeded.
        Fixture x;
        if (contents) {
            test::write_text(x.file(), *contents);
        }
        StderrCapture err;
        const auto outcome = migrate_legacy_token(*x.f.vault, x.registry.get());
        EXPECT_TRUE(err.lines().empty());
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, Kind::NotNeeded);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // past any auto-save
        EXPECT_EQ(x.file_text(), contents);
        EXPECT_EQ(x.f.entry->writes, 0);
        // The flag is set even when there was nothing to migrate.
        EXPECT_TRUE(*x.f.vault->migration_done().lock());
    }
}

TEST(LegacyMigration, RemovesTheMemberAndKeepsEverythingElse) {
    // api_token is spliced in as the raw JSON value of session.apiToken. cached and entry are the
    // expected cache and fake secret afterwards; writes and deletes are the expected call counts.
    struct Case {
        const char* api_token;  // JSON
        bool store_fails;
        std::vector<std::string> lines;
        std::optional<std::string> cached, entry;
        int writes, deletes;
    };
    // Only a JSON string is moved to the keychain; an empty string, a number, null and an object
    // are stripped from the file without any store call. When the write fails, the vault deletes
    // the entry and keeps the token in memory, and the outcome carries the quoted error text.
    const Case cases[] = {
        {R"("")", false, {"[token-vault] legacy token migration: Stripped"}, {}, {}, 0, 0},
        {"42", false, {"[token-vault] legacy token migration: Stripped"}, {}, {}, 0, 0},
        {"null", false, {"[token-vault] legacy token migration: Stripped"}, {}, {}, 0, 0},
        {R"({"nested":"legacy-token"})",
         false,
         {"[token-vault] legacy token migration: Stripped"},
         {},
         {},
         0,
         0},
        {R"("legacy-token")",
         false,
         {"[token-vault] legacy token migration: Migrated"},
         "legacy-token",
         "legacy-token",
         1,
         0},
        {R"("legacy-token")",
         true,
         {kMemoryOnlyLine,
          "[token-vault] legacy token migration: MigratedToMemoryOnly(\"" + kWriteError + "\")"},
         "legacy-token",
         {},
         1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.api_token) + (c.store_fails ? " (store fails)" : ""));
        Fixture x;
        if (c.store_fails) {
            x.f.entry->write_error = kWriteError;
        }
        // The token sits between sibling members, so the test shows that only apiToken goes.
        test::write_text(x.file(), std::string(R"({"themeMode":"dark","session":{"apiToken":)") +
                                       c.api_token +
                                       R"(,"serverUrl":"https://a.test","agentId":7}})");
        StderrCapture err;
        (void)migrate_legacy_token(*x.f.vault, x.registry.get());
        EXPECT_EQ(err.lines(), c.lines);
        const auto text = x.file_text();
        ASSERT_TRUE(text.has_value());
        // Comparing parsed JSON ignores the layout of the rewritten file; the raw-text search
        // below catches the token anywhere, including inside a stripped object.
        EXPECT_EQ(Json::parse(*text), Json::parse(R"({"themeMode":"dark",
                                  "session":{"serverUrl":"https://a.test","agentId":7}})"));
        EXPECT_EQ(text->find("legacy-token"), std::string::npos);
        EXPECT_EQ(x.f.vault->cached_token(), c.cached);
        EXPECT_EQ(x.f.entry->secret, c.entry);
        EXPECT_EQ(x.f.entry->writes, c.writes);
        EXPECT_EQ(x.f.entry->deletes, c.deletes);
    }
}

TEST(LegacyMigration, TakesEffectOncePerProcess) {
    Fixture x;
    StderrCapture err;
    // With no settings file, the first run is NotNeeded and sets the vault's flag.
    EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get())->kind, Kind::NotNeeded);
    // A token that shows up later is left for the next process.
    const std::string later = R"({"session":{"apiToken":"late"}})";
    test::write_text(x.file(), later);
    // The reload makes the registry's copy hold the late token, so the second NotNeeded comes from
    // the flag and not from a stale in-memory store.
    ASSERT_TRUE(x.registry->get_store(kSettingsFileName)->reload().ok());
    EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get())->kind, Kind::NotNeeded);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(x.file_text(), later);
    EXPECT_TRUE(err.lines().empty());
    EXPECT_EQ(x.f.vault->cached_token(), std::nullopt);
}

TEST(LegacyMigration, OpenFailureIsReportedOnEveryRunUntilTheFileOpens) {
    Fixture x;
    const std::string broken = R"({"session":{"apiToken":"legacy-token")";
    test::write_text(x.file(), broken);
    StderrCapture err;
    // A file that cannot be parsed yields nullopt rather than an outcome and leaves the flag
    // unset, so each run tries again and logs again.
    EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get()), std::nullopt);
    EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get()), std::nullopt);
    auto lines = err.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        // rfind(prefix, 0) == 0 is a starts-with test: only the prefix is fixed because the
        // parser's detail follows it, and no line may echo the token.
        EXPECT_EQ(line.rfind("[token-vault] ERROR: could not open agent-config.json: could not "
                             "parse " +
                                 x.file().string() + ": ",
                             0),
                  0u)
            << line;
        EXPECT_EQ(line.find("legacy-token"), std::string::npos) << line;
    }
    EXPECT_EQ(x.file_text(), broken);
    EXPECT_FALSE(*x.f.vault->migration_done().lock());
    // Once the file can be read, the next run migrates.
    test::write_text(x.file(), R"({"session":{"apiToken":"legacy-token"}})");
    StderrCapture again;
    EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get())->kind, Kind::Migrated);
    EXPECT_EQ(x.f.entry->secret, "legacy-token");
}

TEST(LegacyMigration, WithoutAStoreRegistryTheOpenFails) {
    FakeVault f;
    StderrCapture err;
    // A null registry is handled as an open failure with its own message, not as a missing file.
    EXPECT_EQ(migrate_legacy_token(*f.vault, nullptr), std::nullopt);
    EXPECT_EQ(err.lines(), std::vector<std::string>{"[token-vault] ERROR: could not open "
                                                    "agent-config.json: the key-value store is "
                                                    "not available"});
}

TEST(LegacyMigration, WriteBackFailureIsReportedAndNotRetried) {
    Fixture x;
    test::write_text(x.file(), R"({"session":{"apiToken":"legacy-token","agentId":7}})");
    // Open the store first (as the page would), then put a folder where the file was, so that
    // the save cannot replace it.
    ASSERT_TRUE(x.registry->load(kSettingsFileName).ok());
    std::filesystem::remove(x.file());
    std::filesystem::create_directories(x.file() / "blocker");
    StderrCapture err;
    // The keychain write succeeded, so the run still counts as Migrated after logging the
    // write-back error. The flag is set, so the second run neither retries the write-back nor
    // logs.
    EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get())->kind, Kind::Migrated);
    EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get())->kind, Kind::NotNeeded);
    const auto lines = err.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[token-vault] ERROR: could not remove the plain-text token from "
                             "agent-config.json: could not replace " +
                                 x.file().string() + ": ",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "[token-vault] legacy token migration: Migrated");
    EXPECT_EQ(x.f.entry->secret, "legacy-token");
    // The store's memory no longer holds the member; a later save of the store writes that.
    EXPECT_EQ(x.registry->get_store(kSettingsFileName)->get("session"), Json({{"agentId", 7}}));
}

TEST(LegacyMigration, PoisonedFlagLockIsUsedAsItIs) {
    for (const bool flag : {false, true}) {
        Fixture x;
        try {
            // The guard is still held when the exception leaves the block, which poisons the
            // flag's lock. The migration then uses whatever value was set, so false migrates and
            // true skips.
            auto done = x.f.vault->migration_done().lock();
            *done = flag;
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(x.f.vault->migration_done().is_poisoned());
        test::write_text(x.file(), R"({"session":{"apiToken":"legacy-token"}})");
        StderrCapture err;
        EXPECT_EQ(migrate_legacy_token(*x.f.vault, x.registry.get())->kind,
                  flag ? Kind::NotNeeded : Kind::Migrated);
    }
}

TEST(LegacyMigration, OverlappingLoadsMigrateOnceAndAllSeeTheToken) {
    Fixture x;
    test::write_text(x.file(), R"({"session":{"apiToken":"legacy-token"}})");
    StderrCapture err;
    std::vector<TokenLoadResult> results(8);
    std::vector<std::thread> threads;
    // results is sized before any thread starts, so each thread's reference to its own element
    // stays valid.
    for (auto& result : results) {
        threads.emplace_back([&] { result = load_token(*x.f.vault, x.registry.get()); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result.token, "legacy-token");
        EXPECT_EQ(result.warning, std::nullopt);
    }
    // Exactly one write and one Migrated line show that the migration ran once despite eight
    // overlapping loads.
    EXPECT_EQ(x.f.entry->writes, 1);
    EXPECT_EQ(x.f.entry->reads, 0);  // every load found the migrated token in the cache
    EXPECT_EQ(err.lines(),
              std::vector<std::string>{"[token-vault] legacy token migration: Migrated"});
}

TEST(LegacyMigration, StartUpTaskRunsOnTheBlockingPool) {
    Fixture x;
    test::write_text(x.file(), R"({"session":{"apiToken":"legacy-token"}})");
    StderrCapture err;
    spawn_legacy_token_migration(x.f.vault, x.registry);
    // Wait (with a generous bound) for the task to have run.
    for (int i = 0; i < 1000 && !x.f.vault->cached_token(); ++i) {
        // Up to 1000 waits of 10 ms, about ten seconds, before the check below fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(x.f.vault->cached_token(), "legacy-token");
    // The flag is set after the keychain write and the write-back: from then on the keychain
    // holds the token and the file does not. (The cache is filled before the keychain write.)
    for (int i = 0; i < 1000 && !*x.f.vault->migration_done().lock(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        // The task's thread may still be inside the fake, so the secret is read under the fake's
        // own mutex.
        std::lock_guard lock(x.f.entry->mutex);
        EXPECT_EQ(x.f.entry->secret, "legacy-token");
    }
    EXPECT_EQ(x.file_text()->find("legacy-token"), std::string::npos);
}

TEST(OutcomeText, QuotesTheErrorTextOfMemoryOnly) {
    EXPECT_EQ(outcome_text({Kind::NotNeeded, {}}), "NotNeeded");
    EXPECT_EQ(outcome_text({Kind::Migrated, {}}), "Migrated");
    EXPECT_EQ(outcome_text({Kind::Stripped, {}}), "Stripped");
    // The first 25 characters are the visible text up to the tab and b. The NUL is appended
    // separately because a literal would end at it, and the last part is an e followed by a
    // combining accent.
    const std::string error =
        std::string("could not write \"x\" \\ a\tb", 25) + std::string(1, '\0') + "e\xCC\x81";
    // Quotes and backslashes are escaped, the tab and NUL get short escapes, and the combining
    // mark is written as its code point.
    EXPECT_EQ(outcome_text({Kind::MigratedToMemoryOnly, error}),
              R"(MigratedToMemoryOnly("could not write \"x\" \\ a\tb\0e\u{301}"))");
}

}  // namespace
}  // namespace velmor::token_vault
