#include "util/deadline_wait.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace velmor::util {
namespace {

using namespace std::chrono_literals;

TEST(DeadlineWait, HugeDelaysMeanNever) {
    EXPECT_EQ(deadline_after(std::chrono::milliseconds::max()), SteadyClock::time_point::max());
    EXPECT_EQ(deadline_after(std::chrono::hours::max()), SteadyClock::time_point::max());
    const auto soon = deadline_after(50ms);
    EXPECT_GT(soon, SteadyClock::now());
    EXPECT_LE(soon, SteadyClock::now() + 50ms);
}

TEST(DeadlineWait, EndsOnTheEventOrThePassedDeadline) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::unique_lock lock(mutex);
    // A deadline already passed: no wait at all, and the event has not come.
    EXPECT_FALSE(wait_until_deadline(cv, lock, SteadyClock::now() - 1s, [&] { return done; }));
    EXPECT_FALSE(wait_until_deadline(cv, lock, deadline_after(5ms), [&] { return done; }));
    EXPECT_TRUE(lock.owns_lock());

    // No deadline: only the event ends the wait, and the lock is free meanwhile.
    std::thread setter([&] {
        std::lock_guard inner(mutex);
        done = true;
        cv.notify_all();
    });
    EXPECT_TRUE(
        wait_until_deadline(cv, lock, SteadyClock::time_point::max(), [&] { return done; }));
    EXPECT_TRUE(lock.owns_lock());
    lock.unlock();
    setter.join();
}

TEST(DeadlineWait, FollowsADeadlineThatMoves) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // The first deadline is never; after the wake it has passed: the wait ends without the event.
    int reads = 0;
    std::thread waker([&] {
        std::lock_guard inner(mutex);
        cv.notify_all();
    });
    const bool ended = wait_until_deadline(
        cv, lock,
        [&] { return ++reads == 1 ? SteadyClock::time_point::max() : SteadyClock::now() - 1ms; },
        [] { return false; });
    EXPECT_FALSE(ended);
    EXPECT_GE(reads, 2);
    lock.unlock();
    waker.join();
}

TEST(WaitUntilSet, EverySettingWakesTheWaiter) {
    // A flag set (and notified) at every moment relative to the waiter's check and sleep: each
    // round must end, however the two threads interleave. A lost notification leaves the waiter
    // asleep and the round unfinished after 10 s.
    for (int round = 0; round < 100; ++round) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::promise<void> woken;
        auto ended = woken.get_future();
        std::thread waiter([flag, woken = std::move(woken)]() mutable {
            wait_until_set(*flag);
            woken.set_value();
        });
        if (round % 3 == 1) {
            std::this_thread::yield();
        } else if (round % 3 == 2) {
            std::this_thread::sleep_for(std::chrono::microseconds(round * 10));
        }
        flag->store(true);
        flag->notify_one();
        if (ended.wait_for(10s) != std::future_status::ready) {
            waiter.detach();  // asleep for good
            FAIL() << "round " << round << ": the waiter was not woken";
        }
        waiter.join();
    }
}

}  // namespace
}  // namespace velmor::util
