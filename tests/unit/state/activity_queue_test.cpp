// The queue's owners and in-flight batch, and its journal on disk.

#include "state/activity_queue.hpp"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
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

// Agent "a" queues e1..e3, the page drains them and its upload is under way: "late" is sampled
// meanwhile and the first `put_back` events of the batch are pushed back.
void upload_under_way(ActivityQueue& live, std::size_t put_back) {
    live.set_owner("a");
    for (const char* n : {"e1", "e2", "e3"}) {
        live.push_encoded(ev(n));
    }
    const auto batch = live.drain();
    live.push_encoded(ev("late"));
    for (std::size_t i = 0; i < put_back; ++i) {
        live.push_encoded((*batch)[i]);
    }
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
        upload_under_way(live, c.put_back);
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

TEST(ActivityQueueInFlight, ABatchWhosePageEndedGoesBackAndIsNotLostToTheNextDrain) {
    // The page drains, then its web process dies before the upload's outcome is known; the page
    // loaded in its place drains again. What the first page never settled or pushed back must be
    // in that drain, and a restart afterwards must not bring it back a second time.
    struct Case {
        const char* name;
        std::size_t put_back;
        bool settled;
        bool answer;
        Names next_drain;
    };
    const Case cases[] = {
        {"ended during the upload", 0, false, true, {"e1", "e2", "e3", "late"}},
        {"ended while putting back", 2, false, true, {"e3", "late", "e1", "e2"}},
        {"ended after settling", 0, true, false, {"late"}},
    };
    for (const auto& c : cases) {
        ActivityQueue live;
        JournalSignal signal;
        live.start_journal(&signal);
        upload_under_way(live, c.put_back);
        if (c.settled) {
            live.settle();
        }
        EXPECT_EQ(live.put_back_unsettled(), c.answer) << c.name;
        EXPECT_FALSE(live.put_back_unsettled()) << c.name << ": only once";
        EXPECT_EQ(names(*live.drain()), c.next_drain) << c.name;

        // Killed before the new page settles: the journal gives the second batch back, once.
        ActivityQueue restored;
        std::string records;
        live.take_unwritten(records);
        EXPECT_EQ(replay_journal(records, restored), 0U) << c.name;
        EXPECT_EQ(names(restored.events_of("a")), c.next_drain) << c.name;

        // Settled by the new page: nothing comes back.
        live.settle();
        std::string settle_record;
        live.take_unwritten(settle_record);
        ActivityQueue after_settle;
        EXPECT_EQ(replay_journal(records + settle_record, after_settle), 0U) << c.name;
        EXPECT_EQ(names(after_settle.events_of("a")), Names{}) << c.name;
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
#if defined(_WIN32)
        std::random_device random;
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             ("velmor-journal-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                root_ = candidate;
            }
        }
        ASSERT_FALSE(root_.empty());
#else
        char pattern[] = "/tmp/velmor-journal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
#endif
        dir_ = root_ / "data";
        path_ = dir_ / "activity-queue.log";
    }
    void TearDown() override {
        std::filesystem::remove_all(root_);
    }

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
    }                 // closing writes what waits
#if !defined(_WIN32)  // file modes are POSIX's
    struct stat file {};
    struct stat dir {};
    ASSERT_EQ(::stat(path_.c_str(), &file), 0);
    ASSERT_EQ(::stat(dir_.c_str(), &dir), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600U);
    EXPECT_EQ(dir.st_mode & 0777, 0700U);
#endif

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
    // past a megabyte is written at once, so the waiting text stays within its room.
    AppState app;
    auto journal = ActivityJournal::open(app.activity_queue, path_, {std::chrono::hours(1), false});
    ASSERT_TRUE(journal.ok()) << journal.error();
    app.journal = std::move(journal).value();
    const std::string padding(300, 'x');
    for (int i = 0; i < 4000; ++i) {  // 1.3 MB of records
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

#if !defined(_WIN32)
// The held flush names its file through /proc (Linux only).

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
#endif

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

[[maybe_unused]] std::string file_once_it_holds(const std::filesystem::path& path,
                                                const std::string& text) {
    return file_once(path, [&](const std::string& c) { return c.find(text) != std::string::npos; });
}

[[maybe_unused]] std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#if !defined(_WIN32)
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
        q->push_encoded(ev("kept"));
        q->settle();  // 1,103 records, one event alive: time to compact
    }
    ASSERT_TRUE(HeldFlush::wait_held()) << "a rewrite is under way";
    queue.lock()->set_owner("b");
    queue.lock()->push_encoded(ev("during"));
    {
        // Killed now: the file in place brings back what was pushed during the rewrite.
        ActivityQueue restored;
        EXPECT_EQ(replay_journal(file_once_it_holds(path_, "during"), restored), 0U);
        EXPECT_EQ(names(restored.events_of("b")), Names{"during"});
        EXPECT_EQ(names(restored.events_of("a")), Names{"kept"});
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
    EXPECT_EQ(names(restored.events_of("a")), Names{"kept"});
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename(), "activity-queue.log");
    }
}
#endif

#if !defined(_WIN32)
// Told apart by inode numbers, and the flushes by fstat(): POSIX only.
TEST_F(JournalFile, AFileWhoseEventsAreAllSettledIsEmptiedWhereItStands) {
    // Enough records for a compaction; what is left alive decides how the file is made small:
    // nothing at all lets it be cut in place (the next record then names its owner again),
    // anything left, queued or in flight, is written aside and renamed over it.
    struct Case {
        const char* name;
        bool leave_queued;     // one event pushed after the batch
        bool leave_in_flight;  // and drained, its upload's outcome unknown
        bool in_place;
        Names after_restart;
    };
    const Case cases[] = {
        {"nothing left", false, false, true, {"after"}},
        {"one event queued", true, false, false, {"left", "after"}},
        {"one event in flight", true, true, false, {"left", "after"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir_);
        ino_t before = 0;
        {
            util::PoisonableMutex<ActivityQueue> queue;
            auto journal = ActivityJournal::open(queue, path_, {std::chrono::hours(1), true});
            ASSERT_TRUE(journal.ok()) << journal.error();
            {
                auto q = queue.lock();
                q->set_owner("a");
                for (int i = 0; i < 1100; ++i) {
                    q->push_encoded(ev(numbered("old", i)));
                }
            }
            (*journal)->flush();
            struct stat st {};
            ASSERT_EQ(::stat(path_.c_str(), &st), 0) << c.name;
            before = st.st_ino;
            {
                auto q = queue.lock();
                q->drain();
                q->settle();
                if (c.leave_queued) {
                    q->push_encoded(ev("left"));
                }
                if (c.leave_in_flight) {
                    q->drain();
                }
            }
            (*journal)->flush();
            // Killed now: the file brings back what is alive, whichever way it was made small.
            const std::string now = file_once(path_, [](const std::string& text) {
                return text.find("old") == std::string::npos;
            });
            EXPECT_EQ(now.find("old"), std::string::npos) << c.name << ": made small";
            ActivityQueue restored;
            EXPECT_EQ(replay_journal(now, restored), 0U) << c.name;
            EXPECT_EQ(restored.events_of("a").size(), c.leave_queued ? 1U : 0U) << c.name;
            if (c.leave_in_flight) {
                queue.lock()->settle();  // the batch is put back by the page
                queue.lock()->push_encoded(ev("left"));
            }
            queue.lock()->push_encoded(ev("after"));
            (*journal)->flush();
        }
        struct stat st {};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_ino == before, c.in_place) << c.name;
        if (c.in_place) {
            EXPECT_EQ(read_all(path_), "A \"a\"\nP " + ev("after") + "\n") << c.name;
        }
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = ActivityJournal::open(queue, path_);
        ASSERT_TRUE(journal.ok()) << journal.error();
        EXPECT_EQ(names(queue.lock()->events_of("a")), c.after_restart) << c.name;
    }
}

// A flush to the disk that notes how long the file was when it was asked for.
struct CountedFlush {
    static inline std::mutex mutex;
    static inline std::vector<off_t> sizes;

    static int sync(int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        std::lock_guard lock(mutex);
        sizes.push_back(st.st_size);
        return 0;
    }
};

TEST_F(JournalFile, ARunOfWritesEndsFlushedToTheDisk) {
    {
        std::lock_guard lock(CountedFlush::mutex);
        CountedFlush::sizes.clear();
    }
    AppState app;
    auto journal = ActivityJournal::open(app.activity_queue, path_,
                                         {std::chrono::milliseconds(1), true, &CountedFlush::sync});
    ASSERT_TRUE(journal.ok()) << journal.error();
    app.journal = std::move(journal).value();
    // A burst of pushes past the size that is written without waiting, then quiet.
    const std::string padding(300, 'x');
    for (int i = 0; i < 3000; ++i) {
        push_encoded_activity(app, ev(numbered("e", i) + padding));
    }
    const std::string text = file_once_it_holds(path_, "\"e2999");
    ASSERT_NE(text.find("\"e2999"), std::string::npos);
    bool covered = false;
    for (int i = 0; i < 1000 && !covered; ++i) {
        {
            std::lock_guard lock(CountedFlush::mutex);
            covered = !CountedFlush::sizes.empty() &&
                      CountedFlush::sizes.back() >= static_cast<off_t>(text.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(covered) << "the last write of the run was not flushed within 10 s";
    ActivityQueue restored;
    EXPECT_EQ(replay_journal(text, restored), 0U);
    EXPECT_EQ(restored.events_of("").size(), 3000U);
}
#endif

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

#if !defined(_WIN32)
// Links, FIFOs, other users' files and file modes, a tmpfs of the test's own and fork(): POSIX
// only (Windows: tests/windows/journal_test.cpp).
TEST_F(JournalFile, AnUnusableQueueFileIsMovedAsideAndANewOneServes) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* kind;
        bool only_as_root;  // another user's file needs root to be made
        bool only_as_user;  // root reads any file
    };
    const Case cases[] = {{"link", false, false},
                          {"fifo", false, false},
                          {"folder", false, false},
                          {"foreign", true, false},
                          {"unreadable", false, true}};
    const auto planted = root_ / "planted";
    std::ofstream(planted) << "A \"a\"\nP " << ev("planted") << "\n";
    for (const auto& c : cases) {
        if ((c.only_as_root && !root) || (c.only_as_user && root)) {
            continue;
        }
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string kind = c.kind;
        if (kind == "link") {
            std::filesystem::create_symlink(planted, path_);
        } else if (kind == "fifo") {
            ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        } else if (kind == "folder") {
            std::filesystem::create_directories(path_ / "inside");
        } else {
            std::filesystem::copy_file(planted, path_);
            if (kind == "foreign") {
                ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
            } else {
                ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
            }
        }
        struct stat before {};
        ASSERT_EQ(::lstat(path_.c_str(), &before), 0);
        for (int run = 0; run < 2; ++run) {
            util::PoisonableMutex<ActivityQueue> queue;
            auto journal =
                ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), false});
            ASSERT_TRUE(journal.ok()) << kind << ": " << journal.error();
            auto q = queue.lock();
            q->set_owner("a");
            if (run == 0) {
                EXPECT_EQ(q->pending(), 0U) << kind << ": nothing of what it held is taken";
                for (int i = 0; i < 5; ++i) {
                    q->push_encoded(ev(numbered("e", i)));
                }
            } else {
                EXPECT_EQ(names(*q->drain()), (Names{"e0", "e1", "e2", "e3", "e4"})) << kind;
            }
        }
        struct stat file {};
        ASSERT_EQ(::lstat(path_.c_str(), &file), 0) << kind;
        EXPECT_TRUE(S_ISREG(file.st_mode)) << kind;
        EXPECT_EQ(file.st_uid, ::geteuid()) << kind;
        EXPECT_EQ(file.st_mode & 0777, 0600U) << kind;
        struct stat aside {};
        const std::string aside_path = path_.string() + ".unusable-" + kind;
        ASSERT_EQ(::lstat(aside_path.c_str(), &aside), 0) << kind << ": kept aside";
        EXPECT_EQ(aside.st_ino, before.st_ino) << kind;
        EXPECT_EQ(aside.st_mode & S_IFMT, before.st_mode & S_IFMT) << kind;
    }
    // Nothing was written through the link.
    EXPECT_EQ(read_all(planted), "A \"a\"\nP " + ev("planted") + "\n");
}

// The data folder on a filesystem of 1 MiB of its own (tmpfs), which the test fills and
// frees. Mounting needs root, as the tests run in CI; elsewhere the test is skipped.
class FullDisk : public JournalFile {
  protected:
    void SetUp() override {
        JournalFile::SetUp();
        mnt_ = root_ / "mnt";
        std::filesystem::create_directories(mnt_);
        if (::geteuid() != 0 ||
            ::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
            GTEST_SKIP() << "no tmpfs of our own: " << std::strerror(errno);
        }
        mounted_ = true;
        dir_ = mnt_ / "data";
        path_ = dir_ / "activity-queue.log";
        filler_ = mnt_ / "filler";
    }
    void TearDown() override {
        if (mounted_) {
            ::umount2(mnt_.c_str(), MNT_DETACH);
        }
        JournalFile::TearDown();
    }

    // Takes every free byte of the filesystem.
    void fill() const {
        const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }

    // Runs `body` in a child process and ends it with SIGKILL once the body has returned. The
    // child's events "reach the server" by being written to delivered.log, outside the tmpfs.
    template <typename Body>
    void run_then_kill(Body body) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            body();
            const char done = 'k';
            (void)::write(ready[1], &done, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char done = 0;
        const ssize_t got = ::read(ready[0], &done, 1);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(ready[0]);
        ASSERT_EQ(got, 1) << "the child ended before its kill";
    }

    // In a child: opens the journal, or ends the child.
    std::unique_ptr<ActivityJournal> open_or_exit(util::PoisonableMutex<ActivityQueue>& queue) {
        auto journal = ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true});
        if (!journal.ok()) {
            ::_exit(3);
        }
        queue.lock()->set_owner("a");
        return std::move(journal).value();
    }

    // In a child: the server takes the batch.
    void deliver(const EventBatch& batch) const {
        std::FILE* f = std::fopen((root_ / "delivered.log").c_str(), "a");
        for (const auto& name : names(batch)) {
            std::fprintf(f, "%s\n", name.c_str());
        }
        std::fclose(f);
    }

    std::filesystem::path mnt_, filler_;
    bool mounted_ = false;
};

TEST_F(FullDisk, AFullDiskLosesOnlyEventsTakenWhileFullAndSendsNothingTwice) {
    auto push = [](util::PoisonableMutex<ActivityQueue>& queue, const char* prefix, int n) {
        for (int i = 0; i < n; ++i) {
            queue.lock()->push_encoded(ev(numbered(prefix, i)));
        }
    };
    // 1. Room on the disk: 30 events are queued; killed during their upload.
    run_then_kill([&] {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = open_or_exit(queue);
        push(queue, "e", 30);
        queue.lock()->drain();
        journal->flush();
    });
    fill();
    // 2. Started on the full disk (the file cannot be rewritten); killed during the upload again:
    // the batch whose outcome is unknown must come back.
    run_then_kill([&] {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = open_or_exit(queue);
        if (queue.lock()->pending() != 30) {
            ::_exit(4);
        }
        queue.lock()->drain();
        journal->flush();
    });
    // 3. Still full: 40 events are taken, more than the file's last block holds; then the batch
    // (the 30 and the 40) reaches the server, and 5 more are taken; killed.
    run_then_kill([&] {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = open_or_exit(queue);
        if (queue.lock()->pending() != 30) {
            ::_exit(5);
        }
        {
            auto q = queue.lock();  // one write: it fails and is cut off whole
            for (int i = 0; i < 40; ++i) {
                q->push_encoded(ev(numbered("f", i)));
            }
        }
        journal->flush();
        const auto batch = queue.lock()->drain();
        deliver(*batch);
        queue.lock()->settle();
        push(queue, "x", 5);
        journal->flush();
    });
    // 4. Still full at start; room comes back during the run: the file is rewritten with every
    // queued event within seconds. One batch goes out; killed with 5 events queued.
    std::string pending_at_start;
    run_then_kill([&] {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = open_or_exit(queue);
        std::ofstream(root_ / "pending.log") << queue.lock()->pending();
        push(queue, "g", 10);
        std::filesystem::remove(filler_);
        const std::string text = file_once(path_, [](const std::string& c) {
            return c.find("\"g9\"") != std::string::npos && c.find("\"g0\"") != std::string::npos;
        });
        if (text.find("\"g0\"") == std::string::npos) {
            ::_exit(6);
        }
        push(queue, "h", 5);
        const auto batch = queue.lock()->drain();
        deliver(*batch);
        queue.lock()->settle();
        push(queue, "i", 5);
        journal->flush();
    });
    pending_at_start = read_all(root_ / "pending.log");
    // Only the 5 events taken after the batch while the disk was full may be gone.
    EXPECT_TRUE(pending_at_start == "0" || pending_at_start == "5") << pending_at_start;
    // 5. The rest goes out.
    {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = ActivityJournal::open(queue, path_);
        ASSERT_TRUE(journal.ok()) << journal.error();
        auto q = queue.lock();
        q->set_owner("a");
        EXPECT_EQ(names(*q->drain()), (Names{"i0", "i1", "i2", "i3", "i4"}));
    }
    std::vector<std::string> delivered;
    std::istringstream lines(read_all(root_ / "delivered.log"));
    for (std::string line; std::getline(lines, line);) {
        delivered.push_back(line);
    }
    Names expected;
    for (int i = 0; i < 30; ++i) {
        expected.push_back(numbered("e", i));
    }
    for (int i = 0; i < 40; ++i) {
        expected.push_back(numbered("f", i));
    }
    if (pending_at_start == "5") {
        for (int i = 0; i < 5; ++i) {
            expected.push_back(numbered("x", i));
        }
    }
    for (int i = 0; i < 10; ++i) {
        expected.push_back(numbered("g", i));
    }
    for (int i = 0; i < 5; ++i) {
        expected.push_back(numbered("h", i));
    }
    // Each once, in order.
    EXPECT_EQ(delivered, expected);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename(), "activity-queue.log");
    }
}

TEST_F(FullDisk, ABatchDeliveredWhileTheDiskIsFullIsNotSentAgainAfterAKill) {
    // 1. Room on the disk: agent a queues 20 events, agent b 600; the file ends exactly on a
    // block's edge, so that no record at all fits into its last block.
    run_then_kill([&] {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = open_or_exit(queue);
        for (int i = 0; i < 20; ++i) {
            queue.lock()->push_encoded(ev(numbered("a", i)));
        }
        queue.lock()->set_owner("b");
        for (int i = 0; i < 600; ++i) {
            queue.lock()->push_encoded(ev(numbered("b", i)));
        }
        journal->flush();
        const auto size = std::filesystem::file_size(path_);
        std::size_t record = 4096 - size % 4096;
        const std::size_t bare = 3 + ev("pad").size();  // "P ", the event, the line's end
        record += record < bare ? 4096 : 0;
        ActivityEvent pad;
        pad.event_type = "app_usage";
        pad.app_name = "pad";
        pad.window_title = std::string(record - bare, 't');
        pad.timestamp = "2026-12-14T06:00:00.000Z";
        queue.lock()->push_encoded(encode_event(pad));
        journal->flush();
    });
    ASSERT_EQ(std::filesystem::file_size(path_) % 4096, 0U);
    fill();
    // 2. Full disk: b's upload fails and its 601 events are put back one by one; then a's batch
    // reaches the server; a takes 3 more samples, which the full disk cannot hold; killed.
    run_then_kill([&] {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = open_or_exit(queue);
        queue.lock()->set_owner("b");
        const auto failed = queue.lock()->drain();
        if (failed->size() != 601) {
            ::_exit(4);
        }
        for (const auto& event : *failed) {
            queue.lock()->push_encoded(event);
        }
        queue.lock()->settle();
        queue.lock()->set_owner("a");
        const auto batch = queue.lock()->drain();
        deliver(*batch);
        queue.lock()->settle();
        for (int i = 0; i < 3; ++i) {
            queue.lock()->push_encoded(ev(numbered("x", i)));
        }
        journal->flush();
    });
    // 3. Room again: a has nothing left to send, b has every event.
    std::filesystem::remove(filler_);
    {
        util::PoisonableMutex<ActivityQueue> queue;
        auto journal = ActivityJournal::open(queue, path_);
        ASSERT_TRUE(journal.ok()) << journal.error();
        auto q = queue.lock();
        q->set_owner("a");
        EXPECT_EQ(names(*q->drain()), Names{}) << "a's delivered batch must not come back";
        q->set_owner("b");
        Names b;
        for (int i = 0; i < 600; ++i) {
            b.push_back(numbered("b", i));
        }
        b.push_back("pad");
        EXPECT_EQ(names(*q->drain()), b);
    }
    Names a;
    for (int i = 0; i < 20; ++i) {
        a.push_back(numbered("a", i));
    }
    std::istringstream lines(read_all(root_ / "delivered.log"));
    Names delivered;
    for (std::string line; std::getline(lines, line);) {
        delivered.push_back(line);
    }
    EXPECT_EQ(delivered, a);
}

TEST_F(FullDisk, AFullDiskIsLoggedOnceWhenItStartsAndOnceWhenItClears) {
    // The writer's appends and the rewrite tried every second both fail for about 2.5 s, while
    // samples keep coming; then the disk has room again.
    for (const bool full_at_start : {true, false}) {
        const char* name = full_at_start ? "full at start" : "filled during the run";
        std::filesystem::remove_all(dir_);
        std::filesystem::remove(filler_);
        const auto log = root_ / "stderr.log";
        {
            {
                util::PoisonableMutex<ActivityQueue> queue;
                auto journal =
                    ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true});
                ASSERT_TRUE(journal.ok()) << journal.error();
                queue.lock()->set_owner("a");
                queue.lock()->push_encoded(ev("old"));
            }
            if (full_at_start) {
                fill();
            }
            std::fflush(stderr);
            const int saved = ::dup(2);
            const int to_log = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(to_log, 0);
            ::dup2(to_log, 2);
            ::close(to_log);
            {
                util::PoisonableMutex<ActivityQueue> queue;
                auto journal =
                    ActivityJournal::open(queue, path_, {std::chrono::milliseconds(5), true});
                ASSERT_TRUE(journal.ok()) << journal.error();
                queue.lock()->set_owner("a");
                if (!full_at_start) {
                    fill();
                }
                for (int i = 0; i < 2500; ++i) {  // more than the file's room holds
                    queue.lock()->push_encoded(ev(numbered("e", i)));
                    if (i % 100 == 99) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
                std::filesystem::remove(filler_);
                file_once_it_holds(path_, "\"e2499\"");
            }
            std::fflush(stderr);
            ::dup2(saved, 2);
            ::close(saved);
        }
        Names queue_lines;
        std::istringstream lines(read_all(log));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("[queue]")) {
                queue_lines.push_back(line);
            }
        }
        ASSERT_EQ(queue_lines.size(), 2U) << name << ": " << read_all(log);
        EXPECT_TRUE(queue_lines[0].starts_with("[queue] journal ")) << name;
        EXPECT_NE(queue_lines[0].find("failed"), std::string::npos) << name;
        EXPECT_NE(queue_lines[0].find("No space left on device"), std::string::npos) << name;
        EXPECT_EQ(queue_lines[1], "[queue] journal rewritten: it holds every queued event again")
            << name;
        // Nothing was lost: the events waited in memory and went into the rewritten file.
        ActivityQueue restored;
        EXPECT_EQ(replay_journal(read_all(path_), restored), 0U) << name;
        EXPECT_EQ(restored.size_of("a"), 2501U) << name;
    }
}
#endif

// The queue as one list of every owner's events in their order of arrival, dropping its first
// when full: what the owners' queues together must hold.
struct OneList {
    std::deque<std::pair<std::string, std::string>> events;  // owner, name
    void push(const std::string& owner, const std::string& name) {
        if (events.size() == kMaxQueuedEvents) {
            events.pop_front();
        }
        events.emplace_back(owner, name);
    }
    Names of(const std::string& owner) const {
        Names out;
        for (const auto& [o, name] : events) {
            if (o == owner) {
                out.push_back(name);
            }
        }
        return out;
    }
};

TEST(ActivityQueueCap, AllOwnersTogetherHoldTheCapAndTheOldestOfAllGoFirst) {
    // Agents a, b and c queue in turns of 3,000 events, 27,000 in all; a's queue is drained,
    // more is queued, the batch's first 10 are put back and the process ends before the outcome.
    ActivityQueue live;
    JournalSignal signal;
    live.start_journal(&signal);
    OneList model;
    int n = 0;
    for (int turn = 0; turn < 9; ++turn) {
        const std::string owner(1, static_cast<char>('a' + turn % 3));
        live.set_owner(owner);
        std::size_t length = 0;
        for (int i = 0; i < 3000; ++i, ++n) {
            length = live.push_encoded(ev(numbered("e", n)));
            model.push(owner, numbered("e", n));
        }
        EXPECT_EQ(length, model.of(owner).size()) << turn;
    }
    EXPECT_EQ(live.queued(), kMaxQueuedEvents);
    for (const char* owner : {"a", "b", "c"}) {
        EXPECT_EQ(names(live.events_of(owner)), model.of(owner)) << owner;
    }
    live.set_owner("a");
    const auto batch = live.drain();
    EXPECT_EQ(names(*batch), model.of("a"));
    std::erase_if(model.events, [](const auto& e) { return e.first == "a"; });
    live.set_owner("b");
    for (int i = 0; i < 500; ++i) {
        live.push_encoded(ev(numbered("late", i)));
        model.push("b", numbered("late", i));
    }
    for (std::size_t i = 0; i < 10; ++i) {
        live.push_encoded((*batch)[i]);
        model.push("a", names({(*batch)[i]}).front());
    }
    std::string records;
    live.take_unwritten(records);
    const std::string snapshot = live.snapshot();

    // At start the unsettled rest of the batch goes back in front of a's queue, as the oldest of
    // all: past the cap it goes first, from its own front.
    const Names sent = names(*batch);
    const Names rest(sent.begin() + 10, sent.end());
    const std::size_t kept = kMaxQueuedEvents - model.events.size();
    for (std::size_t i = rest.size(); i > rest.size() - std::min(kept, rest.size()); --i) {
        model.events.emplace_front("a", rest[i - 1]);
    }
    ASSERT_LT(kept, rest.size());  // the case shows something dropped
    live.put_back_unsettled();
    const std::string* const texts[] = {&records, &snapshot};
    for (const std::string* text : texts) {
        ActivityQueue restored;
        EXPECT_EQ(replay_journal(*text, restored), 0U);
        for (const char* owner : {"a", "b", "c"}) {
            EXPECT_EQ(names(restored.events_of(owner)), model.of(owner)) << owner;
            EXPECT_EQ(names(live.events_of(owner)), model.of(owner)) << owner;
        }
        // A snapshot keeps the order of arrival across owners: the next pushes drop the same
        // events in the restored queue as in the live one.
        restored.set_owner("c");
        for (int i = 0; i < 7000; ++i) {
            restored.push_encoded(ev(numbered("next", i)));
        }
        OneList after = model;
        for (int i = 0; i < 7000; ++i) {
            after.push("c", numbered("next", i));
        }
        for (const char* owner : {"a", "b", "c"}) {
            EXPECT_EQ(names(restored.events_of(owner)), after.of(owner)) << owner;
        }
    }
}

TEST(ActivityQueueCap, AFileOfAThousandOwnersKeepsOnlyTheNewestEventsOfAll) {
    // 1,000 agents with 100 events each: only the last 20,000 written stay, whatever their owner.
    std::string text;
    for (int owner = 0; owner < 1000; ++owner) {
        text += "A \"" + numbered("agent", owner) + "\"\n";
        for (int i = 0; i < 100; ++i) {
            text += "P " + ev(numbered("e", owner * 100 + i)) + "\n";
        }
    }
    ActivityQueue restored;
    EXPECT_EQ(replay_journal(text, restored), 0U);
    EXPECT_EQ(restored.queued(), kMaxQueuedEvents);
    EXPECT_EQ(restored.size_of("agent799"), 0U);
    EXPECT_EQ(names(restored.events_of("agent800")).front(), "e80000");
    EXPECT_EQ(names(restored.events_of("agent999")).back(), "e99999");
    // What a rewrite keeps: the 200 agents that still have events.
    const std::string snapshot = restored.snapshot();
    EXPECT_EQ(std::count(snapshot.begin(), snapshot.end(), '\n'), 200 + 20000);
}

TEST(ActivityQueueJournal, EventsPutBackAsACountComeFromTheBatchInFlight) {
    // A file that could not take events writes the events put back as a count of the in-flight
    // batch's events; a count past the batch's end (events the file never held) puts back nothing
    // more.
    const std::string queued =
        "A \"a\"\nP " + ev("e1") + "\nP " + ev("e2") + "\nP " + ev("e3") + "\nD\n";
    struct Case {
        const char* name;
        std::string records;
        Names expected;
    };
    const Case cases[] = {
        {"two put back, then killed", "R 2\n", {"e3", "e1", "e2"}},
        {"one with its event, one counted", "R " + ev("e1") + "\nR 1\n", {"e3", "e1", "e2"}},
        {"all put back and settled", "R 3\nS\n", {"e1", "e2", "e3"}},
        {"more than the file held", "R 5\nS\n", {"e1", "e2", "e3"}},
        {"not a count", "R 2x\n", {"e1", "e2", "e3"}},
    };
    for (const auto& c : cases) {
        ActivityQueue restored;
        const bool plain = std::string(c.name) != "not a count";
        EXPECT_EQ(replay_journal(queued + c.records, restored), plain ? 0U : 1U) << c.name;
        EXPECT_EQ(names(restored.events_of("a")), c.expected) << c.name;
    }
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
