#pragma once
// The agent's in-memory working state: activity queue, input statistics, tracking flag, each
// behind its own poisonable lock.

#include <cstdint>
#include <vector>

#include "state/activity_event.hpp"
#include "state/input_stats.hpp"
#include "util/poisonable_mutex.hpp"
#include "util/result.hpp"

namespace velmor::state {

inline constexpr std::size_t kMaxQueuedEvents = 20000;

struct AppState {
    util::PoisonableMutex<std::vector<ActivityEvent>> activity_queue;
    util::PoisonableMutex<InputStats> input_stats;
    util::PoisonableMutex<bool> tracking_active{false};
};

// Command bodies; each answers compact JSON text or an error text.
std::size_t push_activity(AppState& state, ActivityEvent event);
std::string drain_activities(AppState& state);
std::size_t pending_activity_count(AppState& state);
util::Status set_tracking(AppState& state, bool tracking);
util::Result<bool> is_tracking_active(AppState& state);

util::Status record_keyboard_event(AppState& state, std::uint32_t interval_ms);
util::Status record_mouse_event(AppState& state, bool is_click);
util::Status record_app_focus(AppState& state, const std::string& app_name);
util::Result<std::string> get_input_stats(AppState& state);
util::Result<std::string> check_anomalies(AppState& state);

}  // namespace velmor::state
