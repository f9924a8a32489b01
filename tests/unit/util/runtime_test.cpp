#include "util/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <unistd.h>

namespace velmor::util {
namespace {

TEST(Runtime, BlockingTaskValueReachesItsJoiner) {
    Runtime rt(2);
    auto h = rt.spawn_blocking([] { return 41 + 1; });
    auto r = h.join();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 42);
}

TEST(Runtime, FailingTaskGivesJoinErrorWithItsNumberAndMessage) {
    Runtime rt(1);
    auto h = rt.spawn_blocking([]() -> int { throw std::runtime_error("clock \"before\" 1970"); });
    auto r = h.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "task " + std::to_string(h.id()) +
                             " failed with message \"clock \\\"before\\\" 1970\"");

    auto h2 = rt.spawn_blocking([] { throw 7; });
    EXPECT_EQ(h2.join().error(), "task " + std::to_string(h2.id()) + " failed");
}

TEST(Runtime, CancelledTaskNeverRunsAndSaysSo) {
    Runtime rt(1);  // one thread at most: the second task waits in the queue
    std::promise<void> release;
    auto blocker = rt.spawn_blocking([f = release.get_future().share()] { f.wait(); });
    std::atomic<bool> ran{false};
    auto h = rt.spawn_blocking([&] { ran = true; });
    h.cancel();
    release.set_value();
    EXPECT_TRUE(blocker.join().ok());
    auto r = h.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "task " + std::to_string(h.id()) + " was cancelled");
    EXPECT_FALSE(ran.load());
}

TEST(Runtime, ShutdownCancelsQueuedTasks) {
    std::promise<void> release;
    auto f = release.get_future().share();
    std::optional<JoinHandle<Unit>> queued;
    std::thread releaser;
    {
        Runtime rt(1);
        auto blocker = rt.spawn_blocking([f] { f.wait(); });
        queued.emplace(rt.spawn_blocking([] {}));
        releaser = std::thread([&] { release.set_value(); });
        // Destroying the run time waits for the running task and cancels the queued one, unless
        // the pool's thread took it first; either way the joiner gets an answer.
    }
    releaser.join();
    auto r = queued->join();
    if (!r.ok()) {
        EXPECT_EQ(r.error(), "task " + std::to_string(queued->id()) + " was cancelled");
    }
}

TEST(Runtime, BlockingPoolGrowsSoBlockedTasksDoNotStarveOthers) {
    Runtime rt;
    std::promise<void> release;
    auto f = release.get_future().share();
    std::vector<JoinHandle<Unit>> blocked;
    for (int i = 0; i < 8; ++i) {
        blocked.push_back(rt.spawn_blocking([f] { f.wait(); }));
    }
    // With eight tasks blocked, a ninth still runs.
    EXPECT_EQ(*rt.spawn_blocking([] { return 9; }).join(), 9);
    release.set_value();
    for (auto& h : blocked) {
        EXPECT_TRUE(h.join().ok());
    }
}

TEST(Runtime, TaskNumbersAreDistinct) {
    Runtime rt(2);
    auto a = rt.spawn_blocking([] {});
    auto b = rt.spawn_blocking([] {});
    EXPECT_NE(a.id(), b.id());
    EXPECT_TRUE(a.join().ok());
    EXPECT_TRUE(b.join().ok());
}

TEST(Runtime, FailureMessageThatIsNotUtf8StillReachesItsJoiner) {
    // Messages built from window titles or file names may carry any bytes.
    Runtime rt(1);
    auto h = rt.spawn_blocking([]() -> int { throw std::runtime_error("bad \xff\xfe title"); });
    auto r = h.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "task " + std::to_string(h.id()) +
                             " failed with message \"bad \xEF\xBF\xBD\xEF\xBF\xBD title\"");
}

// Spawns a follow-up task on the run time when it goes away, as an owner of a resource might.
struct SpawnsOnDestruction {
    Runtime* rt;
    std::promise<void>* followed_up;
    ~SpawnsOnDestruction() {
        auto p = followed_up;
        rt->spawn_blocking([p] { p->set_value(); });
    }
};

// Ends the process after 30 s; Windows has no alarm, and the test's time-out cuts it short there.
void cut_hang_short() {
#ifndef _WIN32
    alarm(30);
#endif
}

TEST(RuntimeDeathTest, TaskWhoseCapturesSpawnWhenDroppedDoesNotHangItsPool) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child process; a hang is cut short by the alarm and counts as a failure.
    EXPECT_EXIT(
        {
            cut_hang_short();
            Runtime rt(1);
            std::promise<void> followed_up;
            auto done = followed_up.get_future();
            {
                auto owner = std::make_shared<SpawnsOnDestruction>(&rt, &followed_up);
                // The task holds the last reference once this scope ends, so the capture is
                // destroyed on the pool's only thread after the task has run.
                auto h = rt.spawn_blocking([owner] {});
                owner.reset();
                (void)h.join();
            }
            done.wait();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Runtime, ShutdownWhileATaskKeepsHandingItMoreWork) {
    // A task may hand its slow calls to the pool it runs on. While the run time shuts down, such
    // a call is refused with a cancellation instead of reaching a pool that is going away.
    std::promise<void> spinning;
    std::optional<JoinHandle<int>> spinner;
    {
        Runtime rt;
        spinner.emplace(rt.spawn_blocking([&rt, &spinning] {
            int rounds = 0;
            while (rt.spawn_blocking([] { return 1; }).join().ok()) {
                if (++rounds == 1) {
                    spinning.set_value();
                }
            }
            return rounds;
        }));
        spinning.get_future().wait();
    }
    auto r = spinner->join();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_GE(*r, 1);
}

TEST(Runtime, ChainedJobReturnsAtOnceAndHandsItsOutcomeOverOnThePool) {
    // The event loop hands slow commands over this way: it must not wait for the job, and the
    // outcome arrives on the pool's thread that ran it.
    Runtime rt;
    std::promise<void> release;
    std::promise<std::pair<Result<int>, std::thread::id>> outcome;
    rt.spawn_blocking_then(
        [f = release.get_future().share()] {
            f.wait();
            return 5;
        },
        "job failed: ",
        [&](Result<int> r) {
            outcome.set_value({std::move(r), std::this_thread::get_id()});
        });
    // Back here while the job still waits: the caller was not held.
    auto answer = outcome.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    auto [r, thread] = answer.get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 5);
    EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(Runtime, ChainedAndWaitedOutcomesUnwrapResultsAndPrefixFailures) {
    Runtime rt(1);
    auto chained = [&](auto job) {
        std::promise<Result<int>> outcome;
        rt.spawn_blocking_then(std::move(job), "job failed: ", [&](Result<int> r) {
            outcome.set_value(std::move(r));
        });
        return outcome.get_future().get();
    };
    const auto thrown = chained([]() -> int { throw std::runtime_error("gone"); });
    ASSERT_FALSE(thrown.ok());
    EXPECT_TRUE(std::regex_match(thrown.error(),
                                 std::regex(R"(job failed: task \d+ failed with message "gone")")))
        << thrown.error();
    // A Result the job returns is passed on as it is, without the prefix.
    const auto refused = chained([]() -> Result<int> { return err("no screen"); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no screen");
    EXPECT_EQ(refused.error_kind(), ErrorKind::Internal);
    // A job that gives up as a whole fails like one that throws, with its text as the message.
    const auto aborted =
        chained([]() -> Result<int> { return err(ErrorKind::Aborted, "clock before \"1970\""); });
    ASSERT_FALSE(aborted.ok());
    EXPECT_TRUE(std::regex_match(
        aborted.error(),
        std::regex(R"(job failed: task \d+ failed with message "clock before \\"1970\\"")")))
        << aborted.error();
    EXPECT_EQ(*chained([]() -> Result<int> { return 3; }), 3);

    const auto waited = rt.run_blocking([]() -> Result<int> { throw 1; }, "lookup failed: ");
    ASSERT_FALSE(waited.ok());
    EXPECT_TRUE(waited.error().starts_with("lookup failed: task ")) << waited.error();
    EXPECT_EQ(*rt.run_blocking([] { return 4; }), 4);
}

}  // namespace
}  // namespace velmor::util
