/*
 * Checks parse_log_level, which takes only the exact lowercase names. Also checks that log writes
 * "[component] message" lines to stderr at the Info threshold and drops Debug, while log_line
 * writes its text with no prefix.
 */
#include "util/log.hpp"

#include <gtest/gtest.h>

namespace velmor::util {
namespace {

TEST(Log, LevelNames) {
    EXPECT_EQ(parse_log_level("debug"), LogLevel::Debug);
    EXPECT_EQ(parse_log_level("info"), LogLevel::Info);
    EXPECT_EQ(parse_log_level("warn"), LogLevel::Warn);
    EXPECT_EQ(parse_log_level("error"), LogLevel::Error);
    // Matching is exact: no other case, no aliases, no trimming of spaces.
    for (const char* other : {"", "ERROR", "warning", "trace", "info "}) {
        EXPECT_EQ(parse_log_level(other), std::nullopt) << other;
    }
}

// The test run leaves VELMOR_LOG unset: info and above are written, each line exactly.
TEST(Log, WritesWholeLinesFromInfoUp) {
    // The expected output only holds at the Info threshold, so any other threshold skips the test.
    if (log_threshold() != LogLevel::Info) {
        GTEST_SKIP() << "VELMOR_LOG is set";
    }
    ::testing::internal::CaptureStderr();
    log(LogLevel::Error, "token-vault", "ERROR: no store");
    // Below the Info threshold, so nothing appears for it in the captured text.
    log(LogLevel::Debug, "queue", "not shown");
    log(LogLevel::Info, "queue", "journal rewritten");
    log_line(LogLevel::Warn, "a line of its own");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[token-vault] ERROR: no store\n[queue] journal rewritten\na line of its own\n");
}

}  // namespace
}  // namespace velmor::util
