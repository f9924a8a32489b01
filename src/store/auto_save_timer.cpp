#include "store/auto_save_timer.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "store/store.hpp"
#include "util/deadline_wait.hpp"

namespace velmor::store {

using Clock = util::SteadyClock;

struct AutoSaveTimer::Shared {
    struct Pending {
        std::weak_ptr<Store> store;
        Clock::time_point due;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::map<const Store*, Pending> pending;
    bool stopping = false;
};

AutoSaveTimer::AutoSaveTimer()
    : shared_(std::make_shared<Shared>()), thread_([shared = shared_] { run(shared); }) {}

AutoSaveTimer::~AutoSaveTimer() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the last owner let go during a save on this very thread
    } else {
        thread_.join();
    }
}

void AutoSaveTimer::schedule(const std::shared_ptr<Store>& store, std::chrono::milliseconds delay) {
    // A delay beyond what the clock can hold means "not before the close", not an overflow.
    const auto due = util::deadline_after(delay);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending[store.get()] = Shared::Pending{store, due};
    }
    shared_->wake.notify_all();
}

void AutoSaveTimer::cancel(const Store* store) {
    std::lock_guard lock(shared_->mutex);
    shared_->pending.erase(store);
}

void AutoSaveTimer::run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        std::vector<std::shared_ptr<Store>> due;
        const auto now = Clock::now();
        for (auto it = shared->pending.begin(); it != shared->pending.end();) {
            if (shared->stopping || it->second.due <= now) {
                if (auto store = it->second.store.lock()) {
                    due.push_back(std::move(store));
                }
                it = shared->pending.erase(it);
            } else {
                ++it;
            }
        }
        if (!due.empty()) {
            // Save without our lock, so that stores may schedule or cancel meanwhile. A failed
            // auto-save is dropped; the next change or an explicit save tries again.
            lock.unlock();
            for (auto& store : due) {
                (void)store->save();
            }
            due.clear();
            lock.lock();
            continue;
        }
        if (shared->stopping) {
            return;
        }
        // Until the earliest save is due (schedules and cancels move it) or the close.
        util::wait_until_deadline(
            shared->wake, lock,
            [&] {
                auto next = Clock::time_point::max();
                for (const auto& [store, pending] : shared->pending) {
                    next = std::min(next, pending.due);
                }
                return next;
            },
            [&] { return shared->stopping; });
    }
}

}  // namespace velmor::store
