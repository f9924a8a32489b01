#pragma once
// The program's one logger: lines on the standard error stream, each written whole, from any
// thread. VELMOR_LOG (debug, info, warn or error) sets the least level written; info when unset.
// Error lines are always written. A line never carries a token or another secret.

#include <optional>
#include <string_view>

namespace velmor::util {

enum class LogLevel { Debug, Info, Warn, Error };

// The level a VELMOR_LOG value names; none for anything else.
std::optional<LogLevel> parse_log_level(std::string_view name);

// The least level written, read from VELMOR_LOG at the first use.
LogLevel log_threshold();

// Writes `line` and a line end, when `level` reaches the threshold.
void log_line(LogLevel level, std::string_view line);

// Writes "[room] text": the room says which part of the program speaks.
void log(LogLevel level, std::string_view room, std::string_view text);

}  // namespace velmor::util
