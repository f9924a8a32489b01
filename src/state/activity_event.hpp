#pragma once
// One activity sample as the page sends it; the native side checks only JSON kinds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json_read.hpp"

namespace velmor::state {

struct ActivityEvent {
    std::string event_type;
    std::string app_name;
    std::string window_title;
    std::optional<std::string> url;
    std::optional<std::uint32_t> duration_seconds;
    std::string timestamp;
    // Compact JSON text of the value as read (objects with their keys sorted), "null" when the
    // member was absent or null. Checked once, when the event is read.
    std::string metadata = "null";

    bool operator==(const ActivityEvent&) const = default;
};

// Reads an event from an object (members in ascending key order, kinds checked before the
// required fields) or from an array of exactly seven elements in field order.
util::Result<ActivityEvent> read_activity_event(const util::Json& value);

// Appends the compact JSON object of `event` (seven keys in field order) to `out`.
void write_activity_event(const ActivityEvent& event, std::string& out);

// The compact JSON array of `events`, "[]" when empty.
std::string write_activity_events(const std::vector<ActivityEvent>& events);

}  // namespace velmor::state
