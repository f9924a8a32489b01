#pragma once
// The envelope of a bridge message whose text cannot be read as a whole (arguments nested too
// deeply, a lone surrogate in a text): its top-level "key" and "cmd" members, so that the caller
// can be told what went wrong instead of being refused for a key it did send.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_parse.hpp"

namespace velmor::shell {

struct RequestEnvelope {
    std::optional<std::string> key;
    std::optional<std::string> cmd;
};

// Reads the message's top-level text members "key" and "cmd" in one pass without building any
// value, up to the first fault or the first nesting deeper than `max_depth`.
RequestEnvelope read_request_envelope(std::string_view message_json,
                                      std::size_t max_depth = util::kMaxJsonDepth);

}  // namespace velmor::shell
