#include "state/app_state.hpp"

namespace velmor::state {

using util::err;
using util::kPoisonedLockText;

std::size_t push_activity(AppState& state, const ActivityEvent& event) {
    // Encoded before the lock is taken; a poisoned mark is ignored.
    return push_encoded_activity(state, encode_event(event));
}

std::size_t push_encoded_activity(AppState& state, EncodedEvent event) {
    const auto [length, write_soon] = state.activity_queue.with([&](ActivityQueue& queue) {
        const std::size_t n = queue.push_encoded(std::move(event));
        return std::pair{n, queue.take_write_hint()};
    });
    if (write_soon && state.journal) {
        state.journal->write_soon();
    }
    return length;
}

DrainedActivities drain_activities(AppState& state) {
    return {state.activity_queue.lock()->drain()};
}

void write_json(std::string& out, const DrainedActivities& batch) {
    // The batch is never changed once handed out, so it is written without the queue's lock.
    const EventBatch& events = *batch.events;
    std::size_t size = 2;
    for (const auto& event : events) {
        size += event.size() + 1;
    }
    out.reserve(out.size() + size);
    out += '[';
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        out += events[i];
    }
    out += ']';
}

std::size_t pending_activity_count(AppState& state) {
    return state.activity_queue.lock()->pending();
}

void settle_activities(AppState& state) {
    state.activity_queue.lock()->settle();
}

bool put_back_unsettled_activities(AppState& state) {
    return state.activity_queue.lock()->put_back_unsettled();
}

void set_activity_owner(AppState& state, std::string owner) {
    state.activity_queue.lock()->set_owner(std::move(owner));
}

util::Status set_tracking(AppState& state, bool tracking) {
    auto flag = state.tracking_active.lock();
    if (flag.poisoned()) {
        return err(kPoisonedLockText);
    }
    *flag = tracking;
    auto stats = state.input_stats.lock();
    if (!stats.poisoned()) {
        *stats = InputStats{};
    }
    return util::ok_status();
}

util::Result<bool> is_tracking_active(AppState& state) {
    auto flag = state.tracking_active.lock();
    if (flag.poisoned()) {
        return err(kPoisonedLockText);
    }
    return *flag;
}

namespace {
template <typename F>
util::Status with_stats(AppState& state, F&& change) {
    auto stats = state.input_stats.lock();
    if (stats.poisoned()) {
        return err(kPoisonedLockText);
    }
    change(*stats);
    return util::ok_status();
}
}  // namespace

util::Status record_keyboard_event(AppState& state, std::uint32_t interval_ms) {
    return with_stats(state, [&](InputStats& s) { s.record_keyboard_event(interval_ms); });
}

util::Status record_mouse_event(AppState& state, bool is_click) {
    return with_stats(state, [&](InputStats& s) { s.record_mouse_event(is_click); });
}

util::Status record_app_focus(AppState& state, const std::string& app_name) {
    return with_stats(state, [&](InputStats& s) { s.record_app_focus(app_name); });
}

util::Result<InputStatsSummary> get_input_stats(AppState& state) {
    InputStatsSummary summary;
    {
        auto stats = state.input_stats.lock();
        if (stats.poisoned()) {
            return err(kPoisonedLockText);
        }
        summary = {stats->keyboard_events, stats->mouse_clicks, stats->mouse_movements};
    }
    return summary;
}

util::Result<AnomalyReport> check_anomalies(AppState& state) {
    AnomalyReport report;
    {
        auto stats = state.input_stats.lock();
        if (stats.poisoned()) {
            return err(kPoisonedLockText);
        }
        report = state::check_anomalies(*stats);
    }
    return report;
}

}  // namespace velmor::state
