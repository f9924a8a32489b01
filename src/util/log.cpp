/*
 * Drops any line below a threshold that is parsed once from the environment. A line that passes is
 * written with its line end in one fwrite under a function-wide mutex, so lines written here never
 * interleave. log puts the room in brackets before the text.
 */
#include "util/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace velmor::util {

std::optional<LogLevel> parse_log_level(std::string_view name) {
    if (name == "debug") {
        return LogLevel::Debug;
    }
    if (name == "info") {
        return LogLevel::Info;
    }
    if (name == "warn") {
        return LogLevel::Warn;
    }
    if (name == "error") {
        return LogLevel::Error;
    }
    return std::nullopt;
}

LogLevel log_threshold() {
    static const LogLevel threshold = [] {
        const char* name = std::getenv("VELMOR_LOG");
        // An unset variable, an unknown value, or a name in another case such as "DEBUG" falls
        // back to Info.
        return parse_log_level(name != nullptr ? name : "").value_or(LogLevel::Info);
    }();
    return threshold;
}

void log_line(LogLevel level, std::string_view line) {
    if (level < log_threshold()) {
        return;
    }
    static std::mutex stream_mutex;
    std::string whole(line);
    whole.push_back('\n');
    std::lock_guard lock(stream_mutex);
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

void log(LogLevel level, std::string_view room, std::string_view text) {
    std::string line;
    line.reserve(room.size() + text.size() + 3);
    line.append("[").append(room).append("] ").append(text);
    log_line(level, line);
}

}  // namespace velmor::util
