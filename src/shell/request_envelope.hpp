#pragma once
// The envelope of a bridge message whose text cannot be read as a whole (arguments nested too
// deeply, a lone surrogate in a text): its top-level "key" and "cmd" members, so that the caller
// can be told what went wrong instead of being refused for a key it did send.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::shell {

struct RequestEnvelope {
    std::optional<std::string> key;
    std::optional<std::string> cmd;
};

// Reads the message's top-level text members "key" and "cmd", in whatever order the web view
// wrote the members, stepping over every other member's value without reading it (one pass, no
// recursion, any depth). A member that is not a readable text, or a message that is not an
// object of members, leaves the field empty.
RequestEnvelope read_request_envelope(std::string_view message_json);

// A message of exactly the members "key", "cmd" and "args", whose key and command name are texts
// without escapes: their characters and the arguments' text as written.
struct PlainEnvelope {
    std::string_view key;
    std::string_view cmd;
    std::string_view args;
};

// Reads such a message; nothing for any other. The text is taken as well-formed JSON: the caller
// has checked it, this only finds the members.
std::optional<PlainEnvelope> read_plain_envelope(std::string_view message_json);

}  // namespace velmor::shell
