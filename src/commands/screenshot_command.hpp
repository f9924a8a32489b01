#pragma once
// capture_screenshot: the primary monitor as base64 PNG text, optionally pixelated.

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

// Blocks on the screen: the dispatcher runs it on the blocking pool. Reads `blur`, captures and
// answers the PNG's base64 text as a JSON string.
Answer capture_screenshot(const CommandContext& context, const CommandRequest& request);

}  // namespace velmor::commands
