// The store's files on Windows: in the roaming application data, replaced in one step, and the
// file operations under them against what the system actually does with open files.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "platform/windows/data_folder.hpp"
#include "store/store.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using util::Json;

// A folder of its own under the user's temporary folder, removed with everything in it.
class Folder {
  public:
    Folder() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path_ = fs::path(temp) / ("velmor-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount64()));
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string contents(const fs::path& path) {
    auto read = platform::read_regular_file(path);
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() && read->has_value() ? **read : std::string("<none>");
}

// The text the store writes for these entries.
std::string store_text(const Json& entries) {
    return entries.dump(2);
}

TEST(WindowsStore, TheDataFolderIsTheUsersRoamingApplicationData) {
    const auto roaming = platform::win32::application_data_folder();
    ASSERT_TRUE(roaming.has_value());
    EXPECT_EQ(store::default_data_dir(), *roaming);
    EXPECT_EQ(roaming->filename(), "com.velmor.desktop-agent");

    // A store opened by name lands there.
    const std::string name = "files-test-" + std::to_string(GetCurrentProcessId()) + ".json";
    {
        store::StoreRegistry registry(store::default_data_dir());
        auto opened = registry.load(name, std::nullopt);
        ASSERT_TRUE(opened.ok()) << opened.error();
        (*opened)->set("themeMode", "dark");
        ASSERT_TRUE((*opened)->save().ok());
    }
    EXPECT_EQ(contents(*roaming / name), store_text({{"themeMode", "dark"}}));
    fs::remove(*roaming / name);
}

TEST(WindowsStore, AReaderSeesTheOldFileOrTheNewOneNeverAPart) {
    // Two large versions saved in turn while another thread reads the file as fast as it can.
    const fs::path dir =
        store::default_data_dir() / ("replace-" + std::to_string(GetTickCount64()));
    const std::string a(400'000, 'a');
    const std::string b(300'000, 'b');
    const std::string text_a = store_text({{"v", a}});
    const std::string text_b = store_text({{"v", b}});
    store::StoreRegistry registry(dir);
    auto opened = registry.load("agent-config.json", std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto store = *opened;
    store->set("v", a);
    ASSERT_TRUE(store->save().ok());

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (!done.load()) {
            auto read = platform::read_regular_file(dir / "agent-config.json");
            if (!read.ok() || !read->has_value()) {
                torn.push_back(read.ok() ? "<missing>" : read.error());
            } else if (**read != text_a && **read != text_b) {
                torn.push_back("a part of " + std::to_string((*read)->size()) + " bytes");
            }
            ++reads;
        }
    });
    // Saves go on until 30 have replaced the file: under load the reader may hold it at the
    // moment of many replacements in a row.
    int saved = 0;
    std::vector<std::string> refused;
    for (int i = 0; saved < 30 && i < 3000; ++i) {
        store->set("v", i % 2 == 0 ? b : a);
        auto result = store->save();
        if (result.ok()) {
            ++saved;
        } else {
            refused.push_back(result.error());
        }
    }
    done = true;
    reader.join();
    EXPECT_TRUE(torn.empty()) << torn.size() << " bad reads of " << reads.load()
                              << ", first: " << torn.front();
    EXPECT_GT(reads.load(), 10);
    EXPECT_EQ(saved, 30);
    // A save can find the file held by the reader at the moment of the replacement; it fails
    // then, with the path and the system's reason, and leaves the file as it was.
    for (const auto& text : refused) {
        EXPECT_EQ(text.rfind("could not replace " + (dir / "agent-config.json").string() + ": ", 0),
                  0U)
            << text;
    }
    store->set("v", b);
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(contents(dir / "agent-config.json"), text_b);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"agent-config.json"}) << "no temporary left";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(WindowsStore, AFileHeldByAnotherProgramIsKeptAndNoTemporaryIsLeft) {
    Folder folder;
    store::StoreRegistry registry(folder.path());
    auto opened = registry.load("agent-config.json", std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error();
    (*opened)->set("themeMode", "light");
    ASSERT_TRUE((*opened)->save().ok());
    const std::string old_text = contents(folder.path() / "agent-config.json");

    // A program that reads the file and shares no deleting (as the C runtime opens files).
    const fs::path file = folder.path() / "agent-config.json";
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    (*opened)->set("themeMode", "dark");
    const auto refused = (*opened)->save();
    CloseHandle(held);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("could not replace " + file.string() + ": ", 0), 0U)
        << refused.error();
    EXPECT_EQ(contents(file), old_text);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"agent-config.json"});

    // Once the program let go, the next save replaces the file.
    ASSERT_TRUE((*opened)->save().ok());
    EXPECT_EQ(contents(file), store_text({{"themeMode", "dark"}}));
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"agent-config.json"});
}

TEST(WindowsFiles, AHandleHeldOnTheTargetIsLetGoForTheReplacementOrKept) {
    Folder folder;
    const fs::path target = folder.path() / "queue.log";
    const fs::path fresh = folder.path() / "fresh.log";
    {
        auto made = platform::create_temp_file(folder.path() / ".queue.log.tmp-XXXXXX");
        ASSERT_TRUE(made.ok()) << made.error();
        ASSERT_TRUE(platform::write_all(made->handle, "old\n").ok());
        ASSERT_TRUE(platform::close_file(made->handle).ok());
        ASSERT_TRUE(platform::replace_file(made->path, target).ok());
    }
    auto held = platform::open_for_appending(target);
    ASSERT_NE(held.handle, platform::kNoFile);
    ASSERT_TRUE(held.writable);

    // Replacing the file while this process holds it (as the journal holds its file).
    auto made = platform::create_temp_file(folder.path() / ".queue.log.tmp-XXXXXX");
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_TRUE(platform::write_all(made->handle, "new\n").ok());
    auto replaced = platform::replace_file(made->path, target, held.handle);
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    // The new file's own handle goes on appending at its end.
    ASSERT_TRUE(platform::write_all(made->handle, "more\n").ok());
    EXPECT_EQ(contents(target), "new\nmore\n");
    EXPECT_FALSE(fs::exists(made->path));
    if (held.handle != platform::kNoFile) {
        (void)platform::close_file(held.handle);
    }

    // A replacement that fails hands back a handle on the file still in place.
    platform::FileHandle keep = made->handle;
    auto failed = platform::replace_file(fresh, target, keep);
    ASSERT_FALSE(failed.ok());
    ASSERT_NE(keep, platform::kNoFile);
    ASSERT_TRUE(platform::write_all(keep, "kept\n").ok());
    EXPECT_EQ(contents(target), "new\nmore\nkept\n");
    auto size = platform::file_size(keep);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(*size, 14U);
    ASSERT_TRUE(platform::cut_file(keep, 4).ok());
    ASSERT_TRUE(platform::write_all(keep, "end\n").ok());
    EXPECT_EQ(contents(target), "new\nend\n");
    (void)platform::close_file(keep);
}

TEST(WindowsFiles, WhatCannotServeAsAFileIsToldApart) {
    Folder folder;
    const fs::path missing = folder.path() / "missing.log";
    const fs::path sub = folder.path() / "sub";
    fs::create_directories(sub / "inside");

    const auto none = platform::open_for_appending(missing);
    EXPECT_EQ(none.handle, platform::kNoFile);
    EXPECT_EQ(none.unusable, nullptr);
    EXPECT_EQ(none.error, "");
    auto nothing = platform::read_regular_file(missing);
    ASSERT_TRUE(nothing.ok()) << nothing.error();
    EXPECT_FALSE(nothing->has_value());

    const auto folder_found = platform::open_for_appending(sub);
    EXPECT_EQ(folder_found.handle, platform::kNoFile);
    ASSERT_NE(folder_found.unusable, nullptr);
    EXPECT_STREQ(folder_found.unusable, "folder");
    auto refused = platform::read_regular_file(sub);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "could not read " + sub.string() + ": not a regular file");

    // Moved aside without taking a name that is in use.
    std::string error;
    EXPECT_EQ(platform::move_without_replacing(sub, folder.path() / "aside", error),
              platform::MoveAside::Moved);
    fs::create_directories(sub);
    EXPECT_EQ(platform::move_without_replacing(sub, folder.path() / "aside", error),
              platform::MoveAside::NameTaken);
    EXPECT_TRUE(fs::exists(folder.path() / "aside" / "inside"));
    EXPECT_EQ(platform::move_without_replacing(missing, folder.path() / "other", error),
              platform::MoveAside::Failed);
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace velmor
