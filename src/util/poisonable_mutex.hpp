#pragma once
// A mutex that owns the value it guards and marks itself poisoned when an exception leaves a
// critical section. The mark is never cleared; each caller decides what a poisoned lock means.

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace velmor::util {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

template <typename T>
class PoisonableMutex {
  public:
    class Guard {
      public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              exceptions_at_entry_(other.exceptions_at_entry_),
              was_poisoned_(other.was_poisoned_) {}
        ~Guard() {
            if (owner_ == nullptr) {
                return;
            }
            // Unwinding that began inside the critical section poisons the lock.
            if (std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_->poisoned_.store(true, std::memory_order_release);
            }
            owner_->mutex_.unlock();
        }

        // Whether the lock carried the poisoned mark when this guard took it.
        bool poisoned() const noexcept { return was_poisoned_; }
        T& operator*() noexcept { return owner_->value_; }
        T* operator->() noexcept { return &owner_->value_; }

      private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex& owner)
            : owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()) {
            owner_->acquire();
            was_poisoned_ = owner_->poisoned_.load(std::memory_order_acquire);
        }
        PoisonableMutex* owner_;
        int exceptions_at_entry_;
        bool was_poisoned_ = false;
    };

    PoisonableMutex() = default;
    explicit PoisonableMutex(T value) : value_(std::move(value)) {}
    PoisonableMutex(const PoisonableMutex&) = delete;
    PoisonableMutex& operator=(const PoisonableMutex&) = delete;

    Guard lock() { return Guard(*this); }

    // Runs `work` on the value under the lock and answers a copy of what it returns (nothing of
    // the value leaves the lock by reference); an exception leaving `work` poisons the lock as it
    // does a guard's. For the hottest paths: no count of uncaught exceptions is read on the way
    // in and out. `work` is not told of an earlier poisoning.
    template <typename Work>
    auto with(Work&& work) {
        acquire();
        std::lock_guard held(mutex_, std::adopt_lock);
        try {
            return std::forward<Work>(work)(value_);
        } catch (...) {
            poisoned_.store(true, std::memory_order_release);
            throw;
        }
    }
    bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

  private:
    // A lock is held for one step, so a thread that finds it taken tries again for a moment
    // before it sleeps: while a thread sleeps on it, every release by a thread that takes it in
    // a tight loop (a burst of pushes) is a system call to wake the sleeper.
    void acquire() {
        for (int i = 0; i < kTries; ++i) {
            if (mutex_.try_lock()) {
                return;
            }
            relax();
        }
        mutex_.lock();
    }
    static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    static constexpr int kTries = 100;

    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace velmor::util
