#pragma once
// The debounce behind the stores' auto-save: one thread that calls a store's save once its
// delay has passed without a newer change. A change pushes the store's deadline back, so a burst
// of changes ends in one write; an explicit save cancels what is pending.

#include <chrono>
#include <memory>
#include <thread>

namespace velmor::store {

class Store;

class AutoSaveTimer {
  public:
    AutoSaveTimer();
    ~AutoSaveTimer();  // writes what is still pending, then stops the thread
    AutoSaveTimer(const AutoSaveTimer&) = delete;
    AutoSaveTimer& operator=(const AutoSaveTimer&) = delete;

    // (Re)arms the store's save for `delay` from now.
    void schedule(const std::shared_ptr<Store>& store, std::chrono::milliseconds delay);
    // Drops the store's pending save, if any.
    void cancel(const Store* store);

  private:
    struct Shared;  // shared with the thread, which may outlive this object by one save
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace velmor::store
