#pragma once
// One object per type, shared by everything that asks for that type (the application's managed
// state). Objects are put in before the event loop starts and live as long as the application.

#include <algorithm>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace velmor::util {

class ManagedStates {
  public:
    // Puts `value` under management; a second object of the same type is refused (false).
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        if (find(std::type_index(typeid(T))) != states_.end()) {
            return false;
        }
        states_.emplace_back(std::type_index(typeid(T)), std::move(value));
        return true;
    }

    // The managed object of type T, or null when nothing put one there.
    template <typename T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = find(std::type_index(typeid(T)));
        if (it == states_.end()) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(it->second);
    }

  private:
    // A handful of types: a list compared by type beats hashing the type's name at every call.
    using Entry = std::pair<std::type_index, std::shared_ptr<void>>;
    std::vector<Entry>::const_iterator find(std::type_index type) const {
        return std::find_if(states_.begin(), states_.end(),
                            [&](const Entry& entry) { return entry.first == type; });
    }

    mutable std::mutex mutex_;
    std::vector<Entry> states_;
};

}  // namespace velmor::util
