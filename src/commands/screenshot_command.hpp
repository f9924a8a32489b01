#pragma once
// capture_screenshot: the primary monitor as base64 PNG text, optionally pixelated.

#include "commands/request.hpp"

namespace velmor::commands {

// Runs inside the command's task: reads `blur` and hands the capture to the blocking pool, which
// answers the request.
void run_capture_screenshot(CommandRequest& request);

}  // namespace velmor::commands
