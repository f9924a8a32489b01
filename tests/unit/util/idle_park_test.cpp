#include "util/idle_park.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace velmor::util {
namespace {

using namespace std::chrono_literals;

// Something parked that notes when, and on which thread, it went.
struct DropRecord {
    std::mutex mutex;
    bool dropped = false;
    std::thread::id by;
};

std::shared_ptr<int> parked_thing(const std::shared_ptr<DropRecord>& record) {
    return std::shared_ptr<int>(new int(1), [record](int* p) {
        std::lock_guard lock(record->mutex);
        record->dropped = true;
        record->by = std::this_thread::get_id();
        delete p;
    });
}

// Waits up to ten seconds (only a hang takes that long) for the thing to go.
bool dropped_soon(DropRecord& record) {
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard lock(record.mutex);
            if (record.dropped) {
                return true;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(IdlePark, ANewKeepTimeAppliesToWhatWaitsNow) {
    IdlePark<std::shared_ptr<int>> park(60s);
    auto record = std::make_shared<DropRecord>();
    park.put(parked_thing(record));
    park.set_idle(20ms);  // counted from when it came in: long past by the time it is read
    EXPECT_TRUE(dropped_soon(*record));
    EXPECT_FALSE(park.take().has_value());

    // Lengthened again: what comes in now waits.
    park.set_idle(60s);
    auto kept = std::make_shared<DropRecord>();
    park.put(parked_thing(kept));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(park.take().has_value());
}

TEST(IdlePark, LetGoDropsWhatWaitsOnTheParksOwnThread) {
    IdlePark<std::shared_ptr<int>> park(60s);
    park.let_go();  // nothing waits: nothing happens, and later things still wait
    auto record = std::make_shared<DropRecord>();
    park.put(parked_thing(record));
    park.let_go();
    ASSERT_TRUE(dropped_soon(*record));
    {
        std::lock_guard lock(record->mutex);
        EXPECT_NE(record->by, std::this_thread::get_id());
    }
    EXPECT_FALSE(park.take().has_value());

    // What comes in after that waits its full time again.
    auto next = std::make_shared<DropRecord>();
    park.put(parked_thing(next));
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(next->mutex);
        EXPECT_FALSE(next->dropped);
    }
    EXPECT_TRUE(park.take().has_value());
}

}  // namespace
}  // namespace velmor::util
