#pragma once
// push_activity's arguments read straight from their JSON text.
//
// The page writes each event the same plain way: one object, texts whose escapes are the ones
// the event writer uses itself, integers, no float. Such an event is copied token by token into
// the queue's encoded form, without building a JSON value and reading it back. Anything else
// (another member, an escape written differently, a number with a fraction, a missing or
// mistyped field, deep nesting) is left to the general reader, which gives the answer and the
// error text; the fast reader's result is byte for byte the general one's whenever it has one.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::state {

// The encoded event of arguments `{"event": {...}}`, or nothing when the general reader must
// read them.
std::optional<std::string> encode_event_arguments(std::string_view args_json);

// The same for one event object on its own (a queue file's record), or nothing when the general
// reader must read it.
std::optional<std::string> encode_event_object(std::string_view object_json);

}  // namespace velmor::state
