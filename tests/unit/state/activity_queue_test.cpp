// The queue's owners and in-flight batch, and its journal on disk.

#include "state/activity_queue.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "state/activity_journal.hpp"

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
    q.pending();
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
        if (c.settled) {
            live.pending();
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
        live.pending();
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
    EXPECT_EQ(fifo.error(), "not a regular file: " + path_.string());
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
