#pragma once
// Waiting with a deadline on a condition variable, for every thread that sleeps until a time or
// an event: the caller holds its lock only while it checks and the wait releases it. A deadline
// of time_point::max() means none.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmor::util {

using SteadyClock = std::chrono::steady_clock;

// `delay` from now; a delay beyond what the clock can hold gives time_point::max() (never).
template <typename Rep, typename Period>
SteadyClock::time_point deadline_after(std::chrono::duration<Rep, Period> delay) {
    using Delay = std::chrono::duration<Rep, Period>;
    const auto now = SteadyClock::now();
    // Compared in the delay's own unit, so that a huge delay is not converted first.
    const auto room = std::chrono::duration_cast<Delay>(SteadyClock::time_point::max() - now);
    if (delay >= room) {
        return SteadyClock::time_point::max();
    }
    return now + std::chrono::duration_cast<SteadyClock::duration>(delay);
}

// Waits until `done()` holds (true) or the deadline that `deadline()` names has passed (false).
// Both are read under `lock` after every wake, so a deadline that moves is followed.
template <typename Deadline, typename Done>
bool wait_until_deadline(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         Deadline deadline, Done done) {
    for (;;) {
        if (done()) {
            return true;
        }
        const SteadyClock::time_point until = deadline();
        if (until == SteadyClock::time_point::max()) {
            cv.wait(lock);
        } else if (SteadyClock::now() >= until) {
            return false;
        } else {
            cv.wait_until(lock, until);
        }
    }
}

// The same with a fixed deadline.
template <typename Done>
bool wait_until_deadline(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         SteadyClock::time_point deadline, Done done) {
    return wait_until_deadline(
        cv, lock, [deadline] { return deadline; }, done);
}

// Waits until `flag` is set. Where the standard library waits on an atomic through the system
// (futexes on Linux) this is flag.wait(false). Elsewhere (mingw-w64's library of GCC 12) that
// wait checks the value and then sleeps without a lock the notifier takes, so a notification in
// between is lost and the waiter sleeps for good: there the flag is looked at every 10 ms.
inline void wait_until_set(const std::atomic<bool>& flag) {
#if defined(_GLIBCXX_HAVE_PLATFORM_WAIT)
    flag.wait(false);
#else
    while (!flag.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#endif
}

}  // namespace velmor::util
