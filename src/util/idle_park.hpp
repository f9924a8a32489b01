#pragma once
// A place where one costly thing (a display connection, large buffers) waits between uses and is
// let go of once it has waited too long.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "util/deadline_wait.hpp"

namespace velmor::util {

// Holds at most one `T`; a second one handed in while one waits is dropped. A thread runs only
// while something waits, and drops it `idle` after it came in unless it was taken. `T` is
// destroyed without the lock held.
template <typename T>
class IdlePark {
  public:
    explicit IdlePark(std::chrono::milliseconds idle) : idle_(idle) {}
    ~IdlePark() {
        std::optional<T> left;
        std::thread closer;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            left = std::exchange(waiting_, std::nullopt);
            closer = std::move(closer_);
        }
        changed_.notify_all();
        if (closer.joinable()) {
            closer.join();
        }
    }
    IdlePark(const IdlePark&) = delete;
    IdlePark& operator=(const IdlePark&) = delete;

    // What waits, if anything.
    std::optional<T> take() {
        std::optional<T> taken;
        {
            std::lock_guard lock(mutex_);
            taken = std::exchange(waiting_, std::nullopt);
        }
        changed_.notify_all();
        return taken;
    }

    void put(T thing) {
        std::optional<T> surplus;
        std::thread finished;
        {
            std::lock_guard lock(mutex_);
            if (waiting_ || stopping_) {
                surplus = std::move(thing);
            } else {
                waiting_ = std::move(thing);
                since_ = Clock::now();
                if (!closer_running_) {
                    finished = std::move(closer_);  // a closer that has ended; joined below
                    closer_running_ = true;
                    closer_ = std::thread([this] { drop_when_idle(); });
                }
            }
        }
        changed_.notify_all();
        if (finished.joinable()) {
            finished.join();
        }
    }

  private:
    using Clock = SteadyClock;

    void drop_when_idle() {
        std::unique_lock lock(mutex_);
        // The deadline moves when something new comes in after a take.
        while (!wait_until_deadline(
            changed_, lock, [this] { return since_ + idle_; },
            [this] { return stopping_ || !waiting_; })) {
            std::optional<T> idle = std::exchange(waiting_, std::nullopt);
            lock.unlock();
            idle.reset();
            lock.lock();
        }
        closer_running_ = false;
    }

    const std::chrono::milliseconds idle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> waiting_;
    Clock::time_point since_;
    std::thread closer_;
    bool closer_running_ = false;
    bool stopping_ = false;
};

}  // namespace velmor::util
