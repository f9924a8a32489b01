#pragma once
// capture_screenshot: the primary monitor as base64 PNG text, optionally pixelated.

#include <chrono>

#include "commands/context.hpp"
#include "commands/request.hpp"

namespace velmor::commands {

// Reads `blur` and hands the capture to the blocking pool, one capture at a time: calls made
// while one runs wait for it to end and then share the next. Answers the PNG's base64 text as a
// JSON string.
void capture_screenshot(const CommandContext& context, CommandRequest& request);

// How long a capture's working memory (the screen connection and its copy buffer, the encoder's
// buffers) waits for the next capture. While tracking runs the page captures at its screenshot
// interval, which this side is not told: the memory is kept a little longer than the default
// interval (5 minutes), so that each capture at that cadence finds it; otherwise 20 s.
inline constexpr std::chrono::milliseconds kKeepWhileTracking = std::chrono::seconds(330);
inline constexpr std::chrono::milliseconds kKeepWhileNotTracking = std::chrono::seconds(20);

// Tracking started or stopped: sets the keep time, and when tracking stopped lets what waits go.
void screenshots_scheduled(const CommandContext& context, bool tracking);

}  // namespace velmor::commands
