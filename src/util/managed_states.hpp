#pragma once
// One object per type, shared by everything that asks for that type (the application's managed
// state). Objects are put in before the event loop starts and live as long as the application.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace velmor::util {

class ManagedStates {
  public:
    // Puts `value` under management; a second object of the same type is refused (false).
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The managed object of type T, or null when nothing put one there.
    template <typename T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace velmor::util
