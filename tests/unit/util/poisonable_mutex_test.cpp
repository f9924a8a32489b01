/*
 * Checks PoisonableMutex, which holds a value behind lock guards. An exception that leaves the
 * scope of a guard marks the mutex poisoned for good, yet later locks still succeed, report
 * poisoned and see the value as it was left. with runs a callable under the lock, returns its
 * result and lets an escaping exception through, poisoning the same way.
 */
#include "util/poisonable_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmor::util {
namespace {

TEST(PoisonableMutex, ExceptionLeavingTheCriticalSectionPoisonsForGood) {
    PoisonableMutex<int> m(1);
    {
        auto g = m.lock();
        EXPECT_FALSE(g.poisoned());
        *g = 2;
    }
    EXPECT_FALSE(m.is_poisoned());
    try {
        auto g = m.lock();
        *g = 3;
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(m.is_poisoned());
    // Still usable, with the value the failing holder left, and the mark stays.
    for (int i = 0; i < 2; ++i) {
        auto g = m.lock();
        EXPECT_TRUE(g.poisoned());
        EXPECT_EQ(*g, 3);
    }
}

TEST(PoisonableMutex, ExceptionCaughtInsideDoesNotPoison) {
    PoisonableMutex<int> m;
    {
        auto g = m.lock();
        try {
            // An exception thrown and caught while the guard lives does not count, since none
            // leaves the guard's scope.
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonableMutex, LockTakenDuringUnwindingOfAnOuterFailureIsNotPoisoned) {
    PoisonableMutex<int> m;
    struct TakesLockInDestructor {
        PoisonableMutex<int>* m;
        ~TakesLockInDestructor() { auto g = m->lock(); }
    };
    try {
        // The guard is taken and released while an outer exception unwinds. That exception began
        // before the guard existed, so the mutex stays unpoisoned.
        TakesLockInDestructor t{&m};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(m.is_poisoned());
}

TEST(PoisonableMutex, WorkRunUnderTheLockPoisonsOnlyWhenAnExceptionLeavesIt) {
    PoisonableMutex<int> m(1);
    EXPECT_EQ(m.with([](int& v) { return v += 1; }), 2);
    m.with([](int&) {
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    });
    EXPECT_FALSE(m.is_poisoned());
    // The work sets 5 before throwing; the exception reaches the caller and the mutex is left
    // marked.
    EXPECT_THROW(m.with([](int& v) {
        v = 5;
        throw std::runtime_error("work failed");
    }),
                 std::runtime_error);
    EXPECT_TRUE(m.is_poisoned());
    // Let go, with the value the failed work left.
    auto g = m.lock();
    EXPECT_TRUE(g.poisoned());
    EXPECT_EQ(*g, 5);
}

}  // namespace
}  // namespace velmor::util
