#pragma once
// The agent's in-memory working state: activity queue, input statistics, tracking flag, each
// behind its own poisonable lock.

#include <cstdint>
#include <memory>
#include <string>

#include "state/activity_event.hpp"
#include "state/activity_journal.hpp"
#include "state/activity_queue.hpp"
#include "state/input_stats.hpp"
#include "util/json_write.hpp"
#include "util/poisonable_mutex.hpp"
#include "util/result.hpp"

namespace velmor::state {

struct AppState {
    util::PoisonableMutex<ActivityQueue> activity_queue;
    util::PoisonableMutex<InputStats> input_stats;
    util::PoisonableMutex<bool> tracking_active{false};
    // Keeps the queue on disk once start-up has opened it; declared last so that it is closed
    // (its last records written) while the queue still exists.
    std::unique_ptr<ActivityJournal> journal;
};

// The batch a drain hands out: its events as the queue holds them, their JSON texts.
struct DrainedActivities {
    std::shared_ptr<const EventBatch> events;
};
// The JSON array of the batch's events, oldest first: their texts joined.
void write_json(std::string& out, const DrainedActivities& batch);

// Command bodies: each answers a value, or an error text; the dispatcher writes the answer.
std::size_t push_activity(AppState& state, const ActivityEvent& event);
// The same for an event already in its encoded form.
std::size_t push_encoded_activity(AppState& state, EncodedEvent event);
DrainedActivities drain_activities(AppState& state);
std::size_t pending_activity_count(AppState& state);
void settle_activities(AppState& state);
// The page holding the in-flight batch ended without settling it: the batch goes back to the
// front of the queue. True when events went back.
bool put_back_unsettled_activities(AppState& state);
// Names the agent whose events the queue takes and hands out from now on.
void set_activity_owner(AppState& state, std::string owner);
util::Status set_tracking(AppState& state, bool tracking);
util::Result<bool> is_tracking_active(AppState& state);

util::Status record_keyboard_event(AppState& state, std::uint32_t interval_ms);
util::Status record_mouse_event(AppState& state, bool is_click);
util::Status record_app_focus(AppState& state, const std::string& app_name);
util::Result<InputStatsSummary> get_input_stats(AppState& state);
util::Result<AnomalyReport> check_anomalies(AppState& state);

}  // namespace velmor::state
