#include "platform/linux/x11_connection_park.hpp"

#include <utility>

namespace velmor::platform::linux_x11 {

ConnectionPark::~ConnectionPark() {
    KeptScreen left;
    std::thread closer;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left = std::exchange(waiting_, {});
        closer = std::move(closer_);
    }
    changed_.notify_all();
    if (closer.joinable()) {
        closer.join();
    }
    // `left` closes here, after the lock.
}

KeptScreen ConnectionPark::take() {
    KeptScreen taken;
    {
        std::lock_guard lock(mutex_);
        taken = std::exchange(waiting_, {});
    }
    changed_.notify_all();
    return taken;
}

void ConnectionPark::put(KeptScreen screen) {
    KeptScreen surplus;
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.empty() || stopping_) {
            surplus = std::move(screen);
        } else {
            waiting_ = std::move(screen);
            since_ = Clock::now();
            if (!closer_running_) {
                finished = std::move(closer_);  // a closer that has ended; joined below
                closer_running_ = true;
                closer_ = std::thread([this] { close_when_idle(); });
            }
        }
    }
    changed_.notify_all();
    if (finished.joinable()) {
        finished.join();
    }
    // `surplus`, when set, closes here, after the lock.
}

void ConnectionPark::close_when_idle() {
    std::unique_lock lock(mutex_);
    while (!stopping_ && !waiting_.empty()) {
        const auto deadline = since_ + idle_;
        if (Clock::now() < deadline) {
            changed_.wait_until(lock, deadline);
            continue;
        }
        KeptScreen idle = std::exchange(waiting_, {});
        lock.unlock();
        idle = {};  // closes the connection without the lock held
        lock.lock();
    }
    closer_running_ = false;
}

}  // namespace velmor::platform::linux_x11
