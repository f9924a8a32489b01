/*
 * Keeps per-run input counters and turns them into anomaly flags with readable details.
 * record_keyboard_event keeps a rolling window of recent key intervals and counts how many
 * consecutive events closed a uniform window, while the mouse and focus recorders only bump
 * counters. check_anomalies compares the counters with fixed thresholds, and the write_json
 * overloads serialize a summary or a report with keys in a fixed order.
 */
#include "state/input_stats.hpp"

#include "util/json_write.hpp"

namespace velmor::state {
namespace {
constexpr std::size_t kKeptIntervals = 20;
constexpr std::size_t kUniformWindow = 10;
constexpr std::uint64_t kUniformBand = 4;
constexpr std::uint64_t kMaxUniformSum = 1999;
}  // namespace

void InputStats::record_keyboard_event(std::uint32_t interval_ms) {
    ++keyboard_events;
    // Dropping the oldest before the push keeps the deque at no more than 20 intervals.
    if (key_intervals.size() >= kKeptIntervals) {
        key_intervals.pop_front();
    }
    key_intervals.push_back(interval_ms);
    // Fewer than 10 intervals cannot fill the window, so the streak stays as it is.
    if (key_intervals.size() < kUniformWindow) {
        return;
    }
    const auto first = key_intervals.end() - static_cast<std::ptrdiff_t>(kUniformWindow);
    std::uint64_t sum = 0;
    for (auto it = first; it != key_intervals.end(); ++it) {
        sum += *it;
    }
    const std::uint64_t mean = sum / kUniformWindow;
    // The guard avoids unsigned wraparound when the mean is below 4. Intervals
    // 100,102,98,100,101,99,100,103,97,100 sum to 1000 with mean 100, band 96..104, so the window
    // is uniform; a sum above 1999 (mean of 200 or more) never is.
    const std::uint64_t low = mean >= kUniformBand ? mean - kUniformBand : 0;
    const std::uint64_t high = mean + kUniformBand;
    bool uniform = sum <= kMaxUniformSum;
    for (auto it = first; uniform && it != key_intervals.end(); ++it) {
        uniform = *it >= low && *it <= high;
    }
    // One non-uniform window resets the streak to zero.
    repetitive_streak = uniform ? repetitive_streak + 1 : 0;
}

void InputStats::record_mouse_event(bool is_click) {
    if (is_click) {
        ++mouse_clicks;
    } else {
        ++mouse_movements;
    }
}

void InputStats::record_app_focus(const std::string& app_name) {
    // The first sighting of an app sets the count to 0, so 31 focus checks in a row on one app
    // give 30.
    if (app_name == last_app) {
        ++same_app_checks;
    } else {
        last_app = app_name;
        same_app_checks = 0;
    }
}

AnomalyReport check_anomalies(const InputStats& s) {
    AnomalyReport r;
    if (s.repetitive_streak >= 5) {
        r.repetitive_input = true;
        r.details.push_back("Repetitive keyboard pattern detected (" +
                            std::to_string(s.repetitive_streak) + " cycles of uniform timing)");
    }
    // Both thresholds are strict: 30 repeated checks or 51 movements are the least that trigger.
    if (s.same_app_checks > 29 && s.keyboard_events != 0) {
        r.no_app_switch = true;
        r.details.push_back("Same application active for " + std::to_string(s.same_app_checks) +
                            " consecutive checks with keyboard activity");
    }
    if (s.mouse_movements > 50 && s.mouse_clicks == 0) {
        r.mouse_no_clicks = true;
        r.details.push_back("Mouse movement (" + std::to_string(s.mouse_movements) +
                            " events) with no clicks detected");
    }
    return r;
}

void write_json(std::string& out, const InputStatsSummary& s) {
    util::JsonObject(out)
        .member("keyboardEvents", s.keyboard_events)
        .member("mouseClicks", s.mouse_clicks)
        .member("mouseMovements", s.mouse_movements)
        .close();
}

void write_json(std::string& out, const AnomalyReport& r) {
    util::JsonObject(out)
        .member("repetitive_input", r.repetitive_input)
        .member("no_app_switch", r.no_app_switch)
        .member("mouse_no_clicks", r.mouse_no_clicks)
        .member("details", r.details)
        .close();
}

}  // namespace velmor::state
