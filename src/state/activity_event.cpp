/*
 * Converts ActivityEvent to and from util's JSON values. Reading takes either an object keyed by
 * field name or a seven-element array in field order. Both routes go through read_member, which
 * stores one field and marks the four required text fields in a seen array whose slots follow
 * kRequired. Writing emits one compact object per event, with metadata spliced in as raw JSON
 * text, and joins the objects into an array.
 */
#include "state/activity_event.hpp"

#include <array>
#include <string_view>

#include "util/json_write.hpp"

namespace velmor::state {
namespace {

using util::err;
using util::Json;
using util::Result;

constexpr std::string_view kStruct = "struct ActivityEvent";

// A JSON null gives an empty optional. Any other value must be a string, or the reader's error is
// passed on.
Result<std::optional<std::string>> read_optional_string(const Json& v) {
    if (v.is_null()) {
        return std::optional<std::string>{};
    }
    auto s = util::read_string(v);
    if (!s.ok()) {
        return std::move(s).failure();
    }
    return std::optional<std::string>(std::move(s).value());
}

Result<std::optional<std::uint32_t>> read_optional_u32(const Json& v) {
    if (v.is_null()) {
        return std::optional<std::uint32_t>{};
    }
    auto n = util::read_u32(v);
    if (!n.ok()) {
        return std::move(n).failure();
    }
    return std::optional<std::uint32_t>(*n);
}

// Stores one member into `event`; `seen` tracks the required fields. Returns an error text or
// an empty string.
std::string read_member(std::string_view key, const Json& v, ActivityEvent& event,
                        std::array<bool, 4>& seen) {
    // Slots follow kRequired's order (event_type 0, app_name 1, window_title 2, timestamp 3), and
    // the missing-field check in read_object relies on that match.
    auto text_field = [&](std::string& field, std::size_t slot) -> std::string {
        auto s = util::read_string(v);
        if (!s.ok()) {
            return s.error();
        }
        field = std::move(s).value();
        seen[slot] = true;
        return {};
    };
    if (key == "event_type") {
        return text_field(event.event_type, 0);
    }
    if (key == "app_name") {
        return text_field(event.app_name, 1);
    }
    if (key == "window_title") {
        return text_field(event.window_title, 2);
    }
    if (key == "timestamp") {
        return text_field(event.timestamp, 3);
    }
    if (key == "url") {
        auto s = read_optional_string(v);
        if (!s.ok()) {
            return s.error();
        }
        event.url = std::move(s).value();
        return {};
    }
    if (key == "duration_seconds") {
        auto n = read_optional_u32(v);
        if (!n.ok()) {
            return n.error();
        }
        event.duration_seconds = *n;
        return {};
    }
    if (key == "metadata") {
        // Any JSON value is accepted and kept as compact text. Clearing first makes a later read
        // of the same key replace the text rather than append to it.
        event.metadata.clear();
        util::append_json(event.metadata, v);  // a JSON null is written as "null"
        return {};
    }
    return {};  // other members are ignored
}

// Array element i is read as kFields[i], so this is the array form's order. It is also the order
// in which the writer emits keys.
constexpr std::array<std::string_view, 7> kFields = {
    "event_type", "app_name", "window_title", "url", "duration_seconds", "timestamp", "metadata"};
constexpr std::array<std::string_view, 4> kRequired = {"event_type", "app_name", "window_title",
                                                       "timestamp"};

// Unknown keys are skipped and the optional members may be absent. A kind error in any member
// returns before the required-field check, so an object lacking event_type but holding a numeric
// url reports the url error.
Result<ActivityEvent> read_object(const Json& value) {
    ActivityEvent event;
    std::array<bool, 4> seen{};
    // The reader holds objects as maps sorted by key, so members arrive in ascending key order.
    for (const auto& [key, member] : value.items()) {
        if (auto e = read_member(key, member, event, seen); !e.empty()) {
            return err(std::move(e));
        }
    }
    for (std::size_t i = 0; i < kRequired.size(); ++i) {
        if (!seen[i]) {
            return err(util::missing_field(kRequired[i]));
        }
    }
    return event;
}

// Every position is read, so url and duration_seconds must be present, though null is allowed. A
// five-element array fails at index 5 with an invalid-length error naming 5; an eight-element
// array fails only after all seven fields were read.
Result<ActivityEvent> read_array(const Json& value) {
    ActivityEvent event;
    std::array<bool, 4> seen{};
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (i >= n) {
            return err(util::invalid_length(i, "struct ActivityEvent with 7 elements"));
        }
        const Json& element = value[i];
        // Required text elements may not be null in the array form either.
        if (auto e = read_member(kFields[i], element, event, seen); !e.empty()) {
            return err(std::move(e));
        }
    }
    if (n > kFields.size()) {
        return err(util::invalid_length(n, "fewer elements in array"));
    }
    return event;
}

}  // namespace

Result<ActivityEvent> read_activity_event(const Json& value) {
    if (value.is_object()) {
        return read_object(value);
    }
    if (value.is_array()) {
        return read_array(value);
    }
    // Anything other than an object or an array, null included, is reported as a type error
    // against the struct name.
    return err(util::invalid_type(value, kStruct));
}

// metadata goes out unchanged as RawJson, relying on the check made when it was read.
void write_activity_event(const ActivityEvent& e, std::string& out) {
    util::JsonObject(out)
        .member("event_type", e.event_type)
        .member("app_name", e.app_name)
        .member("window_title", e.window_title)
        .member("url", e.url)
        .member("duration_seconds", e.duration_seconds)
        .member("timestamp", e.timestamp)
        .member("metadata", util::RawJson{e.metadata})
        .close();
}

std::string write_activity_events(const std::vector<ActivityEvent>& events) {
    // Reserve roughly what will be written so the text is not copied as it grows.
    std::size_t estimate = 2;
    // Each event is counted as about 160 bytes of keys, punctuation and numbers plus its text. For
    // example, two events with 40 bytes of text each estimate 2 + 200 + 200 = 402.
    for (const auto& e : events) {
        estimate += 160 + e.event_type.size() + e.app_name.size() + e.window_title.size() +
                    e.timestamp.size() + (e.url ? e.url->size() : 0) + e.metadata.size();
    }
    std::string out;
    out.reserve(estimate);
    out += '[';
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        write_activity_event(events[i], out);
    }
    out += ']';
    return out;
}

}  // namespace velmor::state
