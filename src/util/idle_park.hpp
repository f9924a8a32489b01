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
// while something waits, and drops it `idle` after it came in unless it was taken. The owner may
// change `idle` at any time (what waits then goes by the new time, counted from when it came in)
// or have what waits dropped at once. `T` is destroyed by that thread (or by the park's
// destructor), never by a caller of `set_idle` or `let_go`, and without the lock held.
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

    // How long what comes in from now on, and what waits now, is kept.
    void set_idle(std::chrono::milliseconds idle) {
        {
            std::lock_guard lock(mutex_);
            idle_ = idle;
        }
        changed_.notify_all();
    }

    // What waits now is dropped at once (by the park's thread); later things wait as before.
    void let_go() {
        {
            std::lock_guard lock(mutex_);
            if (!waiting_) {
                return;
            }
            expired_ = true;
        }
        changed_.notify_all();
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
                expired_ = false;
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
        // The deadline moves when something new comes in after a take, or the keep time changes.
        const auto deadline = [this] {
            return expired_ ? Clock::time_point::min() : since_ + idle_;
        };
        while (!wait_until_deadline(changed_, lock, deadline,
                                    [this] { return stopping_ || !waiting_; })) {
            std::optional<T> idle = std::exchange(waiting_, std::nullopt);
            lock.unlock();
            idle.reset();
            lock.lock();
        }
        closer_running_ = false;
    }

    std::chrono::milliseconds idle_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> waiting_;
    Clock::time_point since_;
    bool expired_ = false;
    std::thread closer_;
    bool closer_running_ = false;
    bool stopping_ = false;
};

}  // namespace velmor::util
