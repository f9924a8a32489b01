/*
 * Exercises InputStats, which counts keyboard, mouse and application-focus events, and
 * check_anomalies, which turns those counts into three flags and their detail texts. The tests pin
 * the uniform-timing streak against each boundary, the 20-interval window, the same-application
 * counter, and the thresholds and detail order of the anomaly report.
 */
#include "state/input_stats.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "util/json_write.hpp"

namespace velmor::state {
namespace {

// Feeds the intervals, in milliseconds, to a fresh InputStats one at a time and returns only the
// final streak.
std::uint32_t streak_after(const std::vector<std::uint32_t>& intervals) {
    InputStats s;
    for (auto i : intervals) {
        s.record_keyboard_event(i);
    }
    return s.repetitive_streak;
}

TEST(InputStats, UniformTimingRule) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> intervals;
        std::uint32_t streak;
    };
    // The expected streaks fix these boundaries: nothing counts before the tenth interval, and
    // each later uniform event adds one, so fourteen events give 5. An interval ten times the sum
    // of 200 (2000) counts as too slow, while ten of 199 (1990) is uniform. One long interval
    // after a uniform run drops the streak back to 0.
    const std::vector<Case> cases = {
        {"nine events never count", std::vector<std::uint32_t>(9, 100), 0},
        {"tenth uniform event", std::vector<std::uint32_t>(10, 100), 1},
        {"fourteen uniform events", std::vector<std::uint32_t>(14, 100), 5},
        {"105 outside 96..104", {100, 100, 100, 100, 100, 100, 100, 100, 100, 105}, 0},
        {"104 inside the band", {100, 100, 100, 100, 100, 100, 100, 100, 100, 104}, 1},
        {"sum 2000 is too slow", std::vector<std::uint32_t>(10, 200), 0},
        {"sum 1990 is uniform", std::vector<std::uint32_t>(10, 199), 1},
        {"zero intervals", std::vector<std::uint32_t>(10, 0), 1},
        {"mean rounds down: 9 x 5 + 0 -> mean 4, 0 in band", {5, 5, 5, 5, 5, 5, 5, 5, 5, 0}, 1},
        {"a break resets", {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 900}, 0},
        {"huge intervals do not overflow", std::vector<std::uint32_t>(10, 4294967295U), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(streak_after(c.intervals), c.streak) << c.name;
    }
}

TEST(InputStats, KeepsOnlyTheLastTwentyIntervals) {
    InputStats s;
    // Intervals 1 to 21 are fed in, so the oldest, 1, must be the one dropped.
    for (std::uint32_t i = 1; i <= 21; ++i) {
        s.record_keyboard_event(i);
    }
    ASSERT_EQ(s.key_intervals.size(), 20U);
    EXPECT_EQ(s.key_intervals.front(), 2U);
    EXPECT_EQ(s.key_intervals.back(), 21U);
    // The window is capped at 20, but keyboard_events still counts all 21 events.
    EXPECT_EQ(s.keyboard_events, 21U);
}

TEST(InputStats, SameApplicationCounting) {
    InputStats s;
    s.record_app_focus("");  // the remembered name starts empty: a repeat
    EXPECT_EQ(s.same_app_checks, 1U);
    // A new name resets the count to 0, and each repeat after it adds one; three calls therefore
    // give 2.
    s.record_app_focus("Editor");
    s.record_app_focus("Editor");
    s.record_app_focus("Editor");
    EXPECT_EQ(s.same_app_checks, 2U);
    // The comparison is exact: case and leading spaces both count as a switch, and last_app takes
    // the new name.
    s.record_app_focus("editor");
    EXPECT_EQ(s.same_app_checks, 0U);
    EXPECT_EQ(s.last_app, "editor");
    s.record_app_focus(" editor");
    EXPECT_EQ(s.same_app_checks, 0U);
}

TEST(CheckAnomalies, FlagsBoundariesAndDetailOrder) {
    InputStats s;
    // The first of the 31 calls differs from the empty name, so only 30 are repeats.
    for (int i = 0; i < 31; ++i) {
        s.record_app_focus("App");
    }
    EXPECT_EQ(s.same_app_checks, 30U);
    // Thirty checks alone do not set the flag: it also needs at least one keyboard event.
    EXPECT_FALSE(check_anomalies(s).no_app_switch) << "no keyboard events yet";
    for (int i = 0; i < 50; ++i) {
        s.record_mouse_event(false);
    }
    EXPECT_FALSE(check_anomalies(s).mouse_no_clicks) << "50 movements";
    // The 51st movement with no click is the first that sets the flag.
    s.record_mouse_event(false);
    for (int i = 0; i < 14; ++i) {
        s.record_keyboard_event(100);
    }
    const auto all = check_anomalies(s);
    EXPECT_TRUE(all.repetitive_input && all.no_app_switch && all.mouse_no_clicks);
    // Details follow the fixed order repetitive, then app switch, then mouse, and they quote the
    // counts: 5 cycles, 30 checks and 51 events.
    EXPECT_EQ(
        util::to_json_text(all),
        R"x({"repetitive_input":true,"no_app_switch":true,"mouse_no_clicks":true,"details":[)x"
        R"x("Repetitive keyboard pattern detected (5 cycles of uniform timing)",)x"
        R"x("Same application active for 30 consecutive checks with keyboard activity",)x"
        R"x("Mouse movement (51 events) with no clicks detected"]})x");
    // A single click clears the mouse flag, however many movements came before it.
    s.record_mouse_event(true);
    EXPECT_FALSE(check_anomalies(s).mouse_no_clicks);

    InputStats same29;
    same29.record_keyboard_event(1);
    for (int i = 0; i < 30; ++i) {
        same29.record_app_focus("App");
    }
    // Thirty calls give 29 repeats, which is one short of the threshold, so with keyboard activity
    // the flag still stays off.
    EXPECT_EQ(same29.same_app_checks, 29U);
    EXPECT_FALSE(check_anomalies(same29).no_app_switch);

    // Empty stats give every flag false and an empty details array, rather than omitting it.
    EXPECT_EQ(util::to_json_text(check_anomalies(InputStats{})),
              R"({"repetitive_input":false,"no_app_switch":false,"mouse_no_clicks":false,)"
              R"("details":[]})");
}

}  // namespace
}  // namespace velmor::state
