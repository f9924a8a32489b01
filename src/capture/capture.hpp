#pragma once
// A picture of the primary monitor as a PNG file in base64 text, optionally pixelated.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_source.hpp"
#include "util/result.hpp"

namespace velmor::capture {

// The monitor to capture: the first flagged primary, else the first listed; none for an empty list.
std::optional<std::size_t> choose_monitor(const std::vector<platform::MonitorInfo>& monitors);

// How the PNG's base64 text comes out: bare, or in double quotes (a JSON string).
enum class TextForm { Base64, JsonString };

// Lists the monitors, copies the chosen one, pixelates it when `blur` is set and encodes it.
// Blocks on the screen: run it on the blocking pool. Errors: the screen's own texts,
// "No display found" when no monitor is listed, the PNG encoder's text.
util::Result<std::string> capture_primary_monitor(platform::ScreenSource& screen, bool blur,
                                                  TextForm form = TextForm::Base64);

// A capture leaves its working memory (the screen's connection and copy buffer, the encoder's
// buffers) for the next one; it goes once unused for the keep time, 20 s unless set otherwise.
void keep_between_captures(platform::ScreenSource& screen, std::chrono::milliseconds keep);

// What waits for the next capture goes now, without the caller waiting for it.
void let_go_between_captures(platform::ScreenSource& screen);

}  // namespace velmor::capture
