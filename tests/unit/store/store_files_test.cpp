// The store's file on disk: its format, its permissions and its atomic replacement.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include "store/store.hpp"
#include "temp_dir.hpp"

namespace velmor::store {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;
using util::Json;

#if !defined(_WIN32)
// File modes (POSIX only).
mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    // Keeps the permission bits along with setuid, setgid and sticky, and masks off the file-type
    // bits.
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
#endif

TEST(StoreFile, PrettyPrintedWithTwoSpaces) {
    TempDir dir;
    StoreRegistry registry(dir.path());
    auto store = registry.load("agent-config.json", std::nullopt);
    ASSERT_TRUE(store.ok());
    (*store)->set("themeMode", "dark");
    (*store)->set("session", {{"agentId", 7}, {"tags", {1, 2}}, {"empty", Json::object()}});
    ASSERT_TRUE((*store)->save().ok());
    // The keys come out sorted at every level: session before themeMode, although it was set
    // later. The output uses two-space indent, writes an empty object as {}, and has no trailing
    // newline.
    EXPECT_EQ(read_text(dir.path() / "agent-config.json"),
              "{\n"
              "  \"session\": {\n"
              "    \"agentId\": 7,\n"
              "    \"empty\": {},\n"
              "    \"tags\": [\n"
              "      1,\n"
              "      2\n"
              "    ]\n"
              "  },\n"
              "  \"themeMode\": \"dark\"\n"
              "}");
}

#if !defined(_WIN32)
TEST(StoreFile, OwnerOnlyFileInAPrivateFolder) {
    TempDir dir;
    // This folder does not exist beforehand, so the save creates it, including the intermediate
    // share folder.
    const auto data = dir.path() / "share" / "com.velmor.desktop-agent";
    StoreRegistry registry(data);
    auto store = registry.load("agent-config.json", std::nullopt);
    ASSERT_TRUE(store.ok());
    (*store)->set("a", 1);
    ASSERT_TRUE((*store)->save().ok());
    EXPECT_EQ(mode_of(data / "agent-config.json"), 0600u);
    // The created data folder is owner-only, like the file inside it.
    EXPECT_EQ(mode_of(data), 0700u);
    // A file that someone left readable by all is tightened by the next save.
    chmod((data / "agent-config.json").c_str(), 0644);
    ASSERT_TRUE((*store)->save().ok());
    EXPECT_EQ(mode_of(data / "agent-config.json"), 0600u);
}
#endif

TEST(StoreFile, InvalidUtf8IsWrittenReplacedNotRefused) {
    TempDir dir;
    StoreRegistry registry(dir.path());
    auto store = registry.load("agent-config.json", std::nullopt);
    ASSERT_TRUE(store.ok());
    (*store)->set("title", std::string("a\xff"
                                       "b"));
    ASSERT_TRUE((*store)->save().ok());
    // The byte 0xFF is written as U+FFFD (EF BF BD), and the save still succeeds.
    EXPECT_EQ(Json::parse(read_text(dir.path() / "agent-config.json"))["title"],
              "a\xEF\xBF\xBD"
              "b");
}

#if !defined(_WIN32)
// A write failing part-way needs a file-size limit (POSIX rlimits).

// Lowers the file-size limit so that writing a larger file fails part-way, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ's default action would end the test process once a write exceeds the limit. With
        // it ignored, the write instead fails with an error the store can report.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        // Only the soft limit is lowered, so the destructor can raise it back to the saved value.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // The limit is restored before the handler, so no oversized write can meet the default
        // SIGXFSZ action.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int);
};

TEST(StoreFile, FailedWriteLeavesTheOldFileIntact) {
    TempDir dir;
    const auto file = dir.path() / "agent-config.json";
    const std::string old_contents = "{\n  \"themeMode\": \"light\"\n}";
    write_text(file, old_contents);
    StoreRegistry registry(dir.path());
    auto store = registry.load("agent-config.json", std::nullopt);
    ASSERT_TRUE(store.ok());
    (*store)->set("session", {{"serverUrl", std::string(4096, 'x')}});
    util::Status saved = util::ok_status();
    {
        FileSizeLimit limit(1024);
        // The inner scope lifts the limit again before the assertions and before the second save
        // below.
        saved = (*store)->save();
    }
    ASSERT_FALSE(saved.ok());
    // rfind with position 0 returns 0 only when the error starts with that prefix.
    EXPECT_EQ(saved.error().rfind("could not write " + file.string() + ": ", 0), 0u)
        << saved.error();
    EXPECT_EQ(read_text(file), old_contents);
    // No temporary file is left behind.
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename());
    }
    // Only the original file is listed, so the failed save removed its temporary file.
    EXPECT_EQ(left, std::vector<std::filesystem::path>{"agent-config.json"});
    // The contents are still in memory; the next save writes them.
    ASSERT_TRUE((*store)->save().ok());
    // This save succeeds only because the limit was lifted when the scope closed.
    EXPECT_EQ(Json::parse(read_text(file))["session"]["serverUrl"], std::string(4096, 'x'));
}
#endif

}  // namespace
}  // namespace velmor::store
