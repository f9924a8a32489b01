#pragma once
// capture_screenshot: the primary monitor as base64 PNG text, optionally pixelated.

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

// Reads `blur` and hands the capture to the blocking pool, one capture at a time: calls made
// while one runs wait for it to end and then share the next. Answers the PNG's base64 text as a
// JSON string.
void capture_screenshot(const CommandContext& context, CommandRequest& request);

}  // namespace velmor::commands
