/*
 * Covers StoreRegistry and the stores it hands out. A store is a JSON object kept in memory and
 * tied to one file name inside a data folder. Loading a name yields a store that the registry
 * shares, and set and remove change only memory. The file is written by save, by a debounced
 * auto-save whose delay is the second argument of load, by save_all, or when the registry is
 * destroyed. The tests also pin which paths are allowed, how malformed files and reloads are
 * handled, and the default data folder.
 */
#include "store/store.hpp"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "temp_dir.hpp"

namespace velmor::store {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;
using util::Json;
using namespace std::chrono_literals;

TEST(Store, RoundTripThroughTheFile) {
    TempDir dir;
    const Json session = {{"serverUrl", "https://example.test"},
                          {"agentId", 7},
                          {"nested", {{"list", {1, "two", nullptr, true, 2.5}}}}};
    {
        StoreRegistry registry(dir.path());
        auto store = registry.load("agent-config.json", std::nullopt);
        ASSERT_TRUE(store.ok()) << store.error();
        (*store)->set("session", session);
        (*store)->set("themeMode", "dark");
        (*store)->set("gone", 1);
        // remove returns true only when the key was there, so the second call gives false.
        EXPECT_TRUE((*store)->remove("gone"));
        EXPECT_FALSE((*store)->remove("gone"));
        ASSERT_TRUE((*store)->save().ok());
    }
    StoreRegistry registry(dir.path());
    auto store = registry.load("agent-config.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ((*store)->get("session"), session);
    EXPECT_EQ((*store)->get("themeMode"), Json("dark"));
    EXPECT_FALSE((*store)->has("gone"));
    EXPECT_EQ((*store)->get("gone"), std::nullopt);
    EXPECT_EQ((*store)->keys(), (std::vector<std::string>{"session", "themeMode"}));
    EXPECT_EQ((*store)->length(), 2u);
    EXPECT_EQ((*store)->values(), (std::vector<Json>{session, Json("dark")}));
    ASSERT_EQ((*store)->entries().size(), 2u);
    // Entries are key-value pairs in the same order as keys(), so index 1 is themeMode.
    EXPECT_EQ((*store)->entries()[1], (std::pair<std::string, Json>{"themeMode", "dark"}));
}

TEST(Store, MissingFileIsAnEmptyStoreAndIsNotCreatedByLoading) {
    TempDir dir;
    StoreRegistry registry(dir.path() / "data");
    auto store = registry.load("agent-config.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ((*store)->length(), 0u);
    // Loading a missing file creates nothing, not even the data folder; only a save would.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
    // path() still reports where a save would write the file.
    EXPECT_EQ((*store)->path(), dir.path() / "data" / "agent-config.json");
}

TEST(Store, OneSharedStorePerFileName) {
    TempDir dir;
    StoreRegistry registry(dir.path());
    // get_store only looks up loaded stores and never loads one, so it gives nullptr before the
    // first load.
    EXPECT_EQ(registry.get_store("agent-config.json"), nullptr);
    auto first = registry.load("agent-config.json");
    // "./agent-config.json" names the same file and gets the same store, even though it asks for a
    // different debounce.
    auto second = registry.load("./agent-config.json", 5s);
    auto other = registry.load("other.json");
    ASSERT_TRUE(first.ok() && second.ok() && other.ok());
    // The results are compared by identity, so a change through one handle is seen through the
    // other.
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(registry.get_store("agent-config.json"), *first);
    EXPECT_NE(*other, *first);
    (*first)->set("session", Json::object());
    EXPECT_TRUE((*second)->has("session"));
    EXPECT_FALSE((*other)->has("session"));
}

TEST(Store, RefusesPathsOutsideTheDataFolder) {
    TempDir dir;
    StoreRegistry registry(dir.path() / "data");
    // These include "a/../x.json", which would resolve inside the folder, and a trailing slash.
    // Any ".." part, absolute path, empty name or bare "." is refused.
    const char* refused[] = {"",          "/etc/passwd", "../agent-config.json",
                             "a/../../x", "a/../x.json", "..",
                             ".",         "sub/",        "/tmp/../agent-config.json"};
    for (const std::string name : refused) {
        auto store = registry.load(name);
        ASSERT_FALSE(store.ok()) << name;
        EXPECT_EQ(store.error(), "store path `" + name +
                                     "` is not allowed: use a relative file name inside the "
                                     "data folder");
        // A refused name leaves nothing registered under it.
        EXPECT_EQ(registry.get_store(name), nullptr) << name;
    }
    auto nested = registry.load("sub/settings.json", std::nullopt);
    ASSERT_TRUE(nested.ok()) << nested.error();
    ASSERT_TRUE((*nested)->save().ok());
    // A nested relative name is allowed, and saving creates its subfolder.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "sub" / "settings.json"));
}

TEST(Store, MalformedFileIsAnErrorAndIsLeftAlone) {
    struct Case {
        std::string contents;
        const char* error_part;
    };
    // A value nested a million deep: refused before any value is built.
    const std::string deep =
        "{\"session\": " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
    const Case cases[] = {
        {"{\"session\": {\"apiToken\": \"abc\"", "could not parse "},
        {"", "could not parse "},
        {"[1, 2]", ": the top level is not an object"},
        {"\"text\"", ": the top level is not an object"},
        {deep, ": JSON nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder and registry, so no store survives from one case to the
        // next.
        TempDir dir;
        const auto file = dir.path() / "agent-config.json";
        write_text(file, c.contents);
        {
            StoreRegistry registry(dir.path());
            auto store = registry.load("agent-config.json");
            ASSERT_FALSE(store.ok()) << c.contents.substr(0, 40);
            EXPECT_NE(store.error().find(c.error_part), std::string::npos) << store.error();
            EXPECT_NE(store.error().find(file.string()), std::string::npos) << store.error();
            EXPECT_EQ(registry.get_store("agent-config.json"), nullptr);
            // The failed load registered no store, so save_all has nothing to write and must leave
            // the broken file as it was.
            registry.save_all();
        }
        EXPECT_EQ(read_text(file), c.contents);
        // Once the file is mended, the next load opens it.
        write_text(file, R"({"themeMode": "light"})");
        // A new registry loads the mended file, so the failure was not remembered.
        StoreRegistry registry(dir.path());
        auto store = registry.load("agent-config.json");
        ASSERT_TRUE(store.ok()) << store.error();
        EXPECT_EQ((*store)->get("themeMode"), Json("light"));
    }
}

TEST(Store, ReloadReadsTheFileAgainAndKeepsContentsOnFailure) {
    TempDir dir;
    const auto file = dir.path() / "agent-config.json";
    write_text(file, R"({"a": 1})");
    StoreRegistry registry(dir.path());
    auto store = registry.load("agent-config.json", std::nullopt);
    ASSERT_TRUE(store.ok());
    write_text(file, R"({"b": 2})");
    // Reload replaces the contents rather than merging them, so only b is left.
    ASSERT_TRUE((*store)->reload().ok());
    EXPECT_EQ((*store)->keys(), std::vector<std::string>{"b"});
    write_text(file, "{broken");
    EXPECT_FALSE((*store)->reload().ok());
    // A failed reload keeps the contents from before it.
    EXPECT_EQ((*store)->get("b"), Json(2));
}

#if !defined(_WIN32)
// The saves are counted with inotify (Linux only).

// Counts the files renamed into `dir` under `name`: each save of a store is exactly one.
class RenameCounter {
  public:
    RenameCounter(const std::filesystem::path& dir, std::string name) : name_(std::move(name)) {
        // With IN_NONBLOCK, read returns at once when no event is waiting, so count() never
        // blocks. IN_MOVED_TO reports each file renamed into the folder, which is how a save's
        // temporary file replaces the real one.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~RenameCounter() { close(fd_); }
    // Drains every pending event, adding matches to count_, which keeps its total across calls;
    // the function returns when read has nothing more.
    int count() {
        // The buffer is aligned for inotify_event because its bytes are cast to that type below.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                return count_;
            }
            for (ssize_t at = 0; at < n;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + at);
                // len is 0 when the event carries no name, and name is read only otherwise.
                if (event->len > 0 && name_ == event->name) {
                    ++count_;
                }
                // Each record is its fixed header followed by len bytes of name, padding included.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

  private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

TEST(Store, BurstOfChangesIsWrittenOnceAfterTheDebounce) {
    TempDir dir;
    StoreRegistry registry(dir.path());
    RenameCounter renames(dir.path(), "agent-config.json");
    // A debounce the burst fits in with room to spare even on a loaded machine.
    auto store = registry.load("agent-config.json", 1000ms);
    ASSERT_TRUE(store.ok());
    for (int i = 0; i < 20; ++i) {
        (*store)->set("counter", i);
    }
    (*store)->remove("counter");
    (*store)->set("last", "value");
    // Wait for the write, then a good while longer for any further write.
    for (int i = 0; i < 250 && renames.count() == 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(renames.count(), 1);
    // The one write holds only the final state: the counter was removed and only last remains.
    EXPECT_EQ(Json::parse(read_text(dir.path() / "agent-config.json")), Json({{"last", "value"}}));
}

TEST(Store, ExplicitSaveCancelsThePendingAutoSave) {
    TempDir dir;
    StoreRegistry registry(dir.path());
    RenameCounter renames(dir.path(), "agent-config.json");
    auto store = registry.load("agent-config.json", 100ms);
    ASSERT_TRUE(store.ok());
    (*store)->set("session", Json::object());
    ASSERT_TRUE((*store)->save().ok());
    std::this_thread::sleep_for(500ms);
    // The 100 ms debounce passes during the 500 ms wait, yet only the explicit save is counted, so
    // that save cancelled the timer set by set.
    EXPECT_EQ(renames.count(), 1);
}
#endif

TEST(Store, PendingAutoSaveIsWrittenWhenTheRegistryCloses) {
    TempDir dir;
    {
        StoreRegistry registry(dir.path());
        // An hour-long debounce never fires during the test, so the file can only come from the
        // registry's destruction.
        auto store = registry.load("agent-config.json", std::chrono::hours(1));
        ASSERT_TRUE(store.ok());
        (*store)->set("themeMode", "dark");
    }
    EXPECT_EQ(Json::parse(read_text(dir.path() / "agent-config.json")),
              Json({{"themeMode", "dark"}}));
}

#if !defined(_WIN32)
TEST(Store, DebounceTooLongForTheClockWaitsForTheClose) {
    // The page chooses the debounce; the largest it can pass must neither overflow the timer's
    // deadline nor come round to a write now.
    TempDir dir;
    {
        StoreRegistry registry(dir.path());
        RenameCounter renames(dir.path(), "agent-config.json");
        // milliseconds::max added to the current time would not fit in the clock's range. The test
        // expects neither a crash nor an immediate write, only the write at close.
        auto store = registry.load("agent-config.json", std::chrono::milliseconds::max());
        ASSERT_TRUE(store.ok());
        (*store)->set("themeMode", "dark");
        std::this_thread::sleep_for(300ms);
        // After 300 ms nothing has been renamed into the folder.
        EXPECT_EQ(renames.count(), 0);
    }
    EXPECT_EQ(Json::parse(read_text(dir.path() / "agent-config.json")),
              Json({{"themeMode", "dark"}}));
}
#endif

TEST(Store, SaveAllWritesEveryOpenStore) {
    TempDir dir;
    StoreRegistry registry(dir.path());
    auto a = registry.load("a.json", std::nullopt);
    auto b = registry.load("b.json", std::nullopt);
    ASSERT_TRUE(a.ok() && b.ok());
    (*a)->set("x", 1);
    (*b)->set("y", 2);
    // One call writes every open store, each to its own file.
    registry.save_all();
    EXPECT_EQ(Json::parse(read_text(dir.path() / "a.json")), Json({{"x", 1}}));
    EXPECT_EQ(Json::parse(read_text(dir.path() / "b.json")), Json({{"y", 2}}));
}

#if !defined(_WIN32)
// The XDG folders are Linux's (Windows: tests/windows/files_test.cpp).

// Sets an environment variable for one scope, then puts back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string, because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        // The destructor restores the previous value, or unsets the variable if there was none
        // before.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Store, DefaultDataDirFollowsXdgDataHome) {
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(default_data_dir(), "/data/home/com.velmor.desktop-agent");
    }
    ScopedEnv xdg("XDG_DATA_HOME", "relative");  // not absolute: ignored
    // A relative XDG_DATA_HOME falls back to HOME/.local/share with the same folder name.
    EXPECT_EQ(default_data_dir(), "/home/tester/.local/share/com.velmor.desktop-agent");
}
#endif

}  // namespace
}  // namespace velmor::store
