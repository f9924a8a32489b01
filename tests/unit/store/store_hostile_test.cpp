// The store's files against a hostile data folder: FIFOs and other non-regular files, symbolic
// links planted in the folder, and temporary files of interrupted saves.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/store.hpp"
#include "temp_dir.hpp"

namespace velmor::store {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;
using util::Json;

TEST(StoreHostile, NonRegularFilesAreRefusedWithoutWaiting) {
    TempDir dir;
    // A FIFO sits where the config file should be, and a directory is named like a store file.
    ASSERT_EQ(::mkfifo((dir.path() / "agent-config.json").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.json");
    StoreRegistry registry(dir.path());
    for (const char* name : {"agent-config.json", "folder.json"}) {
        // A FIFO with no writer: opening it for reading without O_NONBLOCK waits for good.
        auto store = registry.load(name);
        ASSERT_FALSE(store.ok()) << name;
        // Both are refused with the same message, because any non-regular file is refused before
        // it is read.
        EXPECT_EQ(store.error(),
                  "could not read " + (dir.path() / name).string() + ": not a regular file");
    }
    // Refusing leaves the FIFO in place: the store neither removes it nor replaces it.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "agent-config.json"));
}

TEST(StoreHostile, SymbolicLinksInsideTheDataFolderAreNotFollowed) {
    TempDir dir;
    const auto data = dir.path() / "data";
    const auto outside = dir.path() / "outside";
    write_text(outside / "secret.json", R"({"stolen": true})");
    write_text(data / "real" / "x.json", R"({"a": 1})");
    std::filesystem::create_directory_symlink(outside, data / "linked");
    std::filesystem::create_symlink(outside / "secret.json", data / "agent-config.json");
    // This link points inside the data folder, yet the fourth case still expects it to be refused.
    std::filesystem::create_directory_symlink(data / "real", data / "inner");

    StoreRegistry registry(data);
    const std::pair<const char*, const char*> cases[] = {
        {"agent-config.json", "`agent-config.json` is a symbolic link"},
        {"linked/secret.json", "`linked` is a symbolic link"},
        {"linked/new.json", "`linked` is a symbolic link"},
        {"inner/x.json", "`inner` is a symbolic link"},  // even one that stays inside
    };
    for (const auto& [name, why] : cases) {
        auto store = registry.load(name);
        ASSERT_FALSE(store.ok()) << name;
        EXPECT_EQ(store.error(), std::string("store path `") + name + "` is not allowed: " + why);
    }
    // Nothing was read from the link target or written through it: the secret file is unchanged
    // and no new.json appears.
    EXPECT_EQ(read_text(outside / "secret.json"), R"({"stolen": true})");
    EXPECT_FALSE(std::filesystem::exists(outside / "new.json"));
}

TEST(StoreHostile, ALinkPlantedAfterOpeningStopsSaveAndReload) {
    TempDir dir;
    const auto data = dir.path() / "data";
    const auto outside = dir.path() / "outside";
    std::filesystem::create_directories(outside);
    StoreRegistry registry(data);
    // The save creates data/sub as a real folder, and the folder is swapped for a link to outside
    // afterwards.
    auto store = registry.load("sub/settings.json", std::nullopt);
    ASSERT_TRUE(store.ok()) << store.error();
    (*store)->set("a", 1);
    ASSERT_TRUE((*store)->save().ok());

    // Replacing the folder after the store is open checks that the path is checked again on each
    // save, not only on load.
    std::filesystem::remove_all(data / "sub");
    std::filesystem::create_directory_symlink(outside, data / "sub");
    (*store)->set("a", 2);
    const auto saved = (*store)->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "`sub` is a symbolic link");
    // The refused save wrote nothing through the link, neither the file nor a temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    write_text(outside / "settings.json", R"({"a": 3})");
    // Reload is refused for the same link, so the value 3 planted outside is never read.
    EXPECT_EQ((*store)->reload().error(), "`sub` is a symbolic link");
    // The failed save and the failed reload both leave the unsaved value 2 in memory.
    EXPECT_EQ((*store)->get("a"), Json(2));
}

TEST(StoreHostile, InterruptedSavesLeaveNothingAfterTheNextStart) {
    TempDir dir;
    const auto data = dir.path() / "data";
    const auto outside = dir.path() / "outside";
    write_text(data / "agent-config.json", R"({"themeMode": "dark"})");
    write_text(outside / ".kept.json.tmp-aaaaaa", "outside");
    // Stale names are a dot, the store name, ".tmp-", then six letters or digits. They are removed
    // in subfolders too, as the sub/ case shows.
    const char* stale[] = {".agent-config.json.tmp-Ab12Cd", "sub/.settings.json.tmp-000000"};
    const char* kept[] = {".agent-config.json.tmp-12", "notes.tmp-abcdef", "agent-config.json",
                          ".agent-config.json.tmp-ab!def"};
    // Stale files are dated five minutes back, before the registry is made below.
    const auto last_run = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : stale) {
        write_text(data / name, "{\"half");
        std::filesystem::last_write_time(data / name, last_run);
    }
    for (const char* name : kept) {
        // The real config file already exists, so it is skipped and not overwritten with "x". That
        // lets the load at the end still read themeMode.
        if (!std::filesystem::exists(data / name)) {
            write_text(data / name, "x");
        }
    }
    std::filesystem::create_directory_symlink(outside, data / "linked");
    // This matches the stale form and is backdated, so it survives only because the cleanup does
    // not follow the linked folder.
    std::filesystem::last_write_time(outside / ".kept.json.tmp-aaaaaa", last_run);

    StoreRegistry registry(data);
    // A save of this run in progress, say another writer's in the same folder, keeps its file.
    write_text(data / ".activity.log.tmp-Zz9Zz9", "being written");
    // The two stale names are the only ones removed: the file written after the registry was made
    // is kept, as are all the others.
    EXPECT_EQ(registry.remove_interrupted_saves(), 2U);
    EXPECT_TRUE(std::filesystem::exists(data / ".activity.log.tmp-Zz9Zz9"));
    for (const char* name : stale) {
        EXPECT_FALSE(std::filesystem::exists(data / name)) << name;
    }
    for (const char* name : kept) {
        EXPECT_TRUE(std::filesystem::exists(data / name)) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(outside / ".kept.json.tmp-aaaaaa"));
    auto store = registry.load("agent-config.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ((*store)->get("themeMode"), Json("dark"));
}

}  // namespace
}  // namespace velmor::store
