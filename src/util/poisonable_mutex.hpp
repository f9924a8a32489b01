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
            owner_->mutex_.lock();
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
    bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace velmor::util
