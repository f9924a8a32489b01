// The queue's owners and in-flight batch, and its journal on disk.

#include "state/activity_queue.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "state/activity_journal.hpp"
#include "state/app_state.hpp"

namespace velmor::state {
namespace {

EncodedEvent ev(const std::string& name) {
    ActivityEvent e;
    e.event_type = "app_usage";
    e.app_name = name;
    e.timestamp = "2026-12-14T06:00:00.000Z";
    return encode_event(e);
}

std::vector<std::string> names(const EventBatch& batch) {
    std::vector<std::string> out;
    for (const auto& text : batch) {
        out.push_back(util::Json::parse(text)["app_name"].get<std::string>());
    }
    return out;
}

using Names = std::vector<std::string>;

// `prefix` followed by `n`, built by appending (GCC 12 warns falsely on literal + std::string).
std::string numbered(const char* prefix, int n) {
    std::string out(prefix);
    out.append(std::to_string(n));
    return out;
}

TEST(ActivityQueueOwners, EventsGoOutOnlyForTheAgentTheyWereRecordedFor) {
    ActivityQueue q;
    q.set_owner("agent-a");
    q.push_encoded(ev("a1"));
    q.push_encoded(ev("a2"));
    q.set_owner("agent-b");
    EXPECT_EQ(q.pending(), 0U);
    EXPECT_EQ(q.push_encoded(ev("b1")), 1U);
    EXPECT_EQ(names(*q.drain()), Names{"b1"});
    q.settle();
    q.set_owner("agent-a");
    EXPECT_EQ(q.pending(), 2U);
    EXPECT_EQ(names(*q.drain()), (Names{"a1", "a2"}));
}

TEST(ActivityQueueOwners, PutBackEventsGoHomeEvenAfterTheOwnerChanged) {
    // An upload of agent A fails while B signs in: A's events return to A, not to B.
    ActivityQueue q;
    q.set_owner("a");
    q.push_encoded(ev("a1"));
    q.push_encoded(ev("a2"));
    const auto batch = q.drain();
    q.push_encoded(ev("a3"));  // sampled during the upload
    q.set_owner("b");
    q.push_encoded(ev("b1"));
    for (const auto& e : *batch) {
        q.push_encoded(e);
    }
    EXPECT_EQ(q.pending(), 1U);
    EXPECT_EQ(names(q.events_of("a")), (Names{"a3", "a1", "a2"}));
    EXPECT_EQ(names(q.events_of("b")), Names{"b1"});
}

TEST(ActivityQueueInFlight, OnlyTheUnsettledRestOfABatchComesBackAtStart) {
    struct Case {
        const char* name;
        std::size_t put_back;
        bool settled;
        Names expected;
    };
    const Case cases[] = {
        {"killed during the upload", 0, false, {"e1", "e2", "e3", "late"}},
        {"killed while putting back", 2, false, {"e3", "late", "e1", "e2"}},
        {"outcome known", 0, true, {"late"}},
        {"all put back and settled", 3, true, {"late", "e1", "e2", "e3"}},
    };
    // The queue's length asked during the upload (any caller) settles nothing.
    for (const auto& c : cases) {
        ActivityQueue live;
        JournalSignal signal;
        live.start_journal(&signal);
        live.set_owner("a");
        for (const char* n : {"e1", "e2", "e3"}) {
            live.push_encoded(ev(n));
        }
        const auto batch = live.drain();
        live.push_encoded(ev("late"));
        for (std::size_t i = 0; i < c.put_back; ++i) {
            live.push_encoded((*batch)[i]);
        }
        EXPECT_EQ(live.pending(), 1U + c.put_back) << c.name;
        if (c.settled) {
            live.settle();
        }
        ActivityQueue restored;
        std::string records;
        live.take_unwritten(records);
        EXPECT_EQ(replay_journal(records, restored), 0U) << c.name;
        EXPECT_EQ(names(restored.events_of("a")), c.expected) << c.name;
        EXPECT_EQ(restored.owner(), "") << c.name;
    }
}

TEST(ActivityQueueJournal, CompactionKeepsTheJournalSmallAndReplaysToTheSameState) {
    ActivityQueue live;
    JournalSignal signal;
    live.start_journal(&signal);
    std::string journal;  // what the file holds
    live.set_owner("a");
    // 400 upload rounds; from round 200 on the server is down and every batch is put back.
    for (int round = 0; round < 400; ++round) {
        live.push_encoded(ev(numbered("r", round)));
        const auto batch = live.drain();
        if (round >= 200) {
            for (const auto& e : *batch) {
                live.push_encoded(e);
            }
        }
        live.settle();
        if (live.wants_compaction()) {
            journal = live.snapshot();
        } else {
            std::string records;
            live.take_unwritten(records);
            journal += records;
        }
    }
    live.set_owner("b");
    live.push_encoded(ev("b"));
    const auto out = live.drain();  // left in flight
    live.set_owner("a");
    live.push_encoded(ev("a-last"));
    std::string records;
    live.take_unwritten(records);
    journal += records;
    const std::string snapshot = live.snapshot();

    ASSERT_EQ(live.events_of("a").size(), 201U);
    for (const auto& text : {journal, snapshot}) {
        ActivityQueue restored;
        EXPECT_EQ(replay_journal(text, restored), 0U);
        EXPECT_EQ(names(restored.events_of("a")), names(live.events_of("a")));
        EXPECT_EQ(names(restored.events_of("b")), Names{"b"});
    }
    // Without compaction the outage would have written about 20,000 lines.
    EXPECT_LT(std::count(journal.begin(), journal.end(), '\n'), 2000);
    EXPECT_EQ(std::count(snapshot.begin(), snapshot.end(), '\n'), 3 + 1 + 201);
}

class JournalFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmor-journal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ / "data";
        path_ = dir_ / "activity-queue.log";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::filesystem::path root_, dir_, path_;
};

TEST_F(JournalFile, EventsSurviveARestartInOrderWithOwnerOnlyModes) {
    {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = ActivityJournal::open(queue, path_);
        ASSERT_TRUE(journal.ok()) << journal.error();
        auto q = queue.lock();
        q->set_owner("a");
        for (int i = 0; i < 5; ++i) {
            q->push_encoded(ev(numbered("e", i)));
        }
    }  // closing writes what waits
    struct stat file {};
    struct stat dir {};
    ASSERT_EQ(::stat(path_.c_str(), &file), 0);
    ASSERT_EQ(::stat(dir_.c_str(), &dir), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600U);
    EXPECT_EQ(dir.st_mode & 0777, 0700U);

    util::PoisonableMutex<ActivityQueue> queue;
    auto journal = ActivityJournal::open(queue, path_);
    ASSERT_TRUE(journal.ok()) << journal.error();
    auto q = queue.lock();
    EXPECT_EQ(q->pending(), 0U) << "nobody signed in yet";
    q->set_owner("a");
    EXPECT_EQ(names(*q->drain()), (Names{"e0", "e1", "e2", "e3", "e4"}));
}

TEST_F(JournalFile, TheWriterPutsAPushInTheFileWithinItsDelay) {
    util::PoisonableMutex<ActivityQueue> queue;
    auto journal = ActivityJournal::open(queue, path_, {std::chrono::milliseconds(20), false});
    ASSERT_TRUE(journal.ok()) << journal.error();
    queue.lock()->push_encoded(ev("first"));
    // Read the file as a killed process would leave it; wait at most 10 s for the writer.
    std::string text;
    for (int i = 0; i < 1000 && text.find("first") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(path_);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ActivityQueue restored;
    replay_journal(text, restored);
    EXPECT_EQ(names(restored.events_of("")), Names{"first"});
}

TEST_F(JournalFile, ABurstIsWrittenWithoutWaitingForTheWritersDelay) {
    // A writer that would otherwise gather for an hour: a burst of pushes (a batch put back)
    // past a few hundred kilobytes is written at once, so the waiting text stays small.
    AppState app;
    auto journal =
        ActivityJournal::open(app.activity_queue, path_, {std::chrono::hours(1), false});
    ASSERT_TRUE(journal.ok()) << journal.error();
    app.journal = std::move(journal).value();
    const std::string padding(300, 'x');
    for (int i = 0; i < 1000; ++i) {
        push_encoded_activity(app, ev(numbered("e", i) + padding));
    }
    std::string text;
    for (int i = 0; i < 1000 && text.find("\"e100") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(path_);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("\"e100"), std::string::npos) << "nothing written within 10 s";
}

// A flush to the disk that hangs until released, as on a busy disk. Only files whose name has
// `only` in it are held (all when empty).
struct HeldFlush {
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline bool released = true;
    static inline int held = 0;
    static inline std::string only;

    static int sync(int fd) {
        const auto name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
        if (name.filename().string().find(only) == std::string::npos) {
            return 0;
        }
        std::unique_lock lock(mutex);
        ++held;
        cv.notify_all();
        cv.wait(lock, [] { return released; });
        return 0;
    }
    static void hold(std::string name_part) {
        std::lock_guard lock(mutex);
        released = false;
        held = 0;
        only = std::move(name_part);
    }
    static void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
    static bool wait_held() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [] { return held > 0; });
    }
};

// Lets a held flush go at the end of a test, before the journal closes.
struct ReleaseAtEnd {
    ~ReleaseAtEnd() { HeldFlush::release(); }
};

// The file as a killed process would leave it, once `ready` holds for it (at most 10 s).
template <typename Ready>
std::string file_once(const std::filesystem::path& path, Ready ready) {
    std::string contents;
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(path);
        contents.assign(std::istreambuf_iterator<char>(in), {});
        if (ready(contents)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return contents;
}

std::string file_once_it_holds(const std::filesystem::path& path, const std::string& text) {
    return file_once(path, [&](const std::string& c) { return c.find(text) != std::string::npos; });
}

TEST_F(JournalFile, AHangingFlushHoldsUpNoRecord) {
    HeldFlush::hold("");
    util::PoisonableMutex<ActivityQueue> queue;
    auto journal =
        ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true, &HeldFlush::sync});
    ASSERT_TRUE(journal.ok()) << journal.error();
    const ReleaseAtEnd release;
    queue.lock()->push_encoded(ev("alpha"));
    ASSERT_TRUE(HeldFlush::wait_held()) << "the first record is being flushed";
    queue.lock()->push_encoded(ev("beta"));
    ActivityQueue restored;
    const std::string text = file_once_it_holds(path_, "beta");
    EXPECT_EQ(replay_journal(text, restored), 0U);
    EXPECT_EQ(names(restored.events_of("")), (Names{"alpha", "beta"})) << text;
}

TEST_F(JournalFile, RecordsMadeDuringARewriteAreInTheOldFileAndThenInTheNewOne) {
    HeldFlush::hold(".tmp-");  // the rewrite's flush of the new file hangs
    util::PoisonableMutex<ActivityQueue> queue;
    auto journal =
        ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true, &HeldFlush::sync});
    ASSERT_TRUE(journal.ok()) << journal.error();
    const ReleaseAtEnd release;
    {
        auto q = queue.lock();
        q->set_owner("a");
        for (int i = 0; i < 1100; ++i) {
            q->push_encoded(ev(numbered("old", i)));
        }
        q->drain();
        q->settle();  // 1,102 records, no event alive: time to compact
    }
    ASSERT_TRUE(HeldFlush::wait_held()) << "a rewrite is under way";
    queue.lock()->set_owner("b");
    queue.lock()->push_encoded(ev("during"));
    {
        // Killed now: the file in place brings back what was pushed during the rewrite.
        ActivityQueue restored;
        EXPECT_EQ(replay_journal(file_once_it_holds(path_, "during"), restored), 0U);
        EXPECT_EQ(names(restored.events_of("b")), Names{"during"});
        EXPECT_TRUE(restored.events_of("a").empty());
    }
    HeldFlush::release();
    const std::string replaced = file_once(path_, [](const std::string& c) {
        return c.find("old") == std::string::npos && c.find("during") != std::string::npos;
    });
    EXPECT_EQ(replaced.find("old"), std::string::npos) << "the rewrite took the file's place";
    queue.lock()->push_encoded(ev("after"));
    const std::string text = file_once_it_holds(path_, "after");
    ActivityQueue restored;
    EXPECT_EQ(replay_journal(text, restored), 0U);
    EXPECT_EQ(names(restored.events_of("b")), (Names{"during", "after"}));
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename(), "activity-queue.log");
    }
}

TEST_F(JournalFile, TornEndAndStaleTemporariesAreCleanedAtStart) {
    std::filesystem::create_directories(dir_);
    const auto stale = dir_ / ".activity-queue.log.tmp-abc123";
    std::ofstream(stale) << "half";
    std::ofstream(path_) << "A \"a\"\nP " << ev("kept") << "\nX nonsense\nP {\"event_typ";
    util::PoisonableMutex<ActivityQueue> queue;
    auto journal = ActivityJournal::open(queue, path_);
    ASSERT_TRUE(journal.ok()) << journal.error();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(names(queue.lock()->events_of("a")), Names{"kept"});
    std::ifstream in(path_);
    const std::string rewritten(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rewritten, "A \"a\"\nP " + ev("kept") + "\n");
}

TEST_F(JournalFile, NonRegularFilesAreRefusedWithoutBlocking) {
    std::filesystem::create_directories(dir_);
    const auto outside = root_ / "elsewhere";
    std::ofstream(outside) << "P " << ev("planted") << "\n";
    std::filesystem::create_symlink(outside, path_);
    util::PoisonableMutex<ActivityQueue> queue;
    EXPECT_FALSE(ActivityJournal::open(queue, path_).ok());

    std::filesystem::remove(path_);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    auto fifo = ActivityJournal::open(queue, path_);
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error(), "could not read " + path_.string() + ": not a regular file");
    EXPECT_EQ(queue.lock()->size_of(""), 0U);
}

TEST(ActivityQueueJournal, ALineNestedTooDeeplyIsSkippedNotFollowed) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::string line = R"(P {"event_type":"app_usage","app_name":"deep","window_title":"",)"
                             R"("timestamp":"t","metadata":)" +
                             deep + "}";
    ActivityQueue restored;
    EXPECT_EQ(replay_journal("A \"a\"\n" + line + "\nP " + ev("kept") + "\n", restored), 1U);
    EXPECT_EQ(names(restored.events_of("a")), Names{"kept"});
}

}  // namespace
}  // namespace velmor::state
