#pragma once
// Input counters of one tracking run and the anomaly checks fed by them.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace velmor::state {

struct InputStats {
    std::deque<std::uint32_t> key_intervals;  // last 20, oldest first
    std::string last_app;
    std::uint64_t keyboard_events = 0;
    std::uint64_t mouse_movements = 0;
    std::uint64_t mouse_clicks = 0;
    std::uint32_t repetitive_streak = 0;
    std::uint32_t same_app_checks = 0;

    void record_keyboard_event(std::uint32_t interval_ms);
    void record_mouse_event(bool is_click);
    void record_app_focus(const std::string& app_name);
};

struct InputStatsSummary {
    std::uint64_t keyboard_events = 0;
    std::uint64_t mouse_clicks = 0;
    std::uint64_t mouse_movements = 0;
};

struct AnomalyReport {
    bool repetitive_input = false;
    bool no_app_switch = false;
    bool mouse_no_clicks = false;
    std::vector<std::string> details;
};

AnomalyReport check_anomalies(const InputStats& stats);

// {"keyboardEvents","mouseClicks","mouseMovements"} in this order.
void write_json(std::string& out, const InputStatsSummary& summary);
// {"repetitive_input","no_app_switch","mouse_no_clicks","details"} in this order.
void write_json(std::string& out, const AnomalyReport& report);

}  // namespace velmor::state
