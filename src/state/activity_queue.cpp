#include "state/activity_queue.hpp"

#include <algorithm>
#include <queue>
#include <vector>

#include "util/json_write.hpp"

namespace velmor::state {
namespace {
// Room for the records of a burst (a batch put back) without growing the buffer step by step.
constexpr std::size_t kUnwrittenReserve = 1u << 20;
// Once the waiting text fills that room the writer is asked to write without gathering longer.
// Every wake-up costs both threads a switch and the queue's lock met by both, so it comes once
// per room's worth of records, not more often.
constexpr std::size_t kWriteSoonBytes = kUnwrittenReserve;
}  // namespace

EncodedEvent encode_event(const ActivityEvent& event) {
    EncodedEvent text;
    text.reserve(160 + event.event_type.size() + event.app_name.size() + event.window_title.size() +
                 (event.url ? event.url->size() : 0) + event.timestamp.size() +
                 event.metadata.size());
    write_activity_event(event, text);
    return text;
}

std::size_t ActivityQueue::push_encoded(EncodedEvent event) {
    if (is_next_returned(event)) {
        ++in_flight_.returned;
        record('R', in_flight_.owner, event);
        return append(queue_of(in_flight_.owner), std::move(event));
    }
    record('P', owner_, event);
    return append(queue_of(owner_), std::move(event));
}

std::shared_ptr<const EventBatch> ActivityQueue::drain() {
    const bool was_settled = in_flight_.settled;
    replay_drain();
    if (!(was_settled && in_flight_.events->empty())) {
        record('D', owner_);
    }
    return in_flight_.events;
}

bool ActivityQueue::put_back_unsettled() {
    if (in_flight_remaining() == 0) {
        return false;
    }
    record('U', owner_);
    return restore_unsettled();
}

void ActivityQueue::settle() {
    if (!in_flight_.settled) {
        record('S', owner_);
        replay_settle();
    }
}

void ActivityQueue::set_owner(std::string owner) {
    owner_ = std::move(owner);
}

std::size_t ActivityQueue::size_of(const std::string& owner) const {
    auto it = queues_.find(owner);
    return it == queues_.end() ? 0 : it->second.events.size();
}

EventBatch ActivityQueue::events_of(const std::string& owner) const {
    auto it = queues_.find(owner);
    return it == queues_.end() ? EventBatch{} : it->second.events;
}

std::size_t ActivityQueue::in_flight_remaining() const {
    if (in_flight_.settled || !in_flight_.events) {
        return 0;
    }
    return in_flight_.events->size() - in_flight_.returned;
}

bool ActivityQueue::holds_no_events() const {
    return in_flight_remaining() == 0 && queued_ == 0;
}

void ActivityQueue::start_journal(JournalSignal* signal) {
    signal_ = signal;
    if (signal_ != nullptr) {
        unwritten_.reserve(kUnwrittenReserve);
    }
}

void ActivityQueue::take_unwritten(std::string& out) {
    out.clear();
    out.swap(unwritten_);
    write_hint_ = false;
    write_hint_given_ = false;
}

bool ActivityQueue::wants_compaction() const {
    return records_since_snapshot_ > 2 * (queued_ + in_flight_remaining()) + 1024;
}

std::string ActivityQueue::snapshot() {
    std::string out;
    snapshot_into(out);
    return out;
}

void ActivityQueue::snapshot_into(std::string& out) {
    snapshot_into(out, std::string::npos, [](std::string&) { return true; });
}

bool ActivityQueue::snapshot_into(std::string& out, std::size_t piece,
                                  const std::function<bool(std::string&)>& sink) {
    out.clear();
    std::size_t records = 0;
    bool going = true;
    auto handed = [&] {
        if (going && out.size() >= piece) {
            going = sink(out);
            out.clear();
        }
    };
    auto owner_line = [&](const std::string& owner) {
        out += "A ";
        util::append_json_string(out, owner);
        out += '\n';
        ++records;
    };
    auto event_line = [&](std::string_view event) {
        out += "P ";
        out += event;
        out += '\n';
        ++records;
        handed();
    };
    if (in_flight_remaining() > 0) {
        // The unsettled rest of the batch, then a drain that makes it in flight again.
        owner_line(in_flight_.owner);
        for (std::size_t i = in_flight_.returned; going && i < in_flight_.events->size(); ++i) {
            event_line((*in_flight_.events)[i]);
        }
        out += "D\n";
        ++records;
    }
    // The queued events in their order of arrival, owner by owner where they follow each other,
    // so that a replay drops the same oldest events as this queue would.
    struct Cursor {
        std::int64_t arrival;
        const std::string* owner;
        const OwnerQueue* queue;
        std::size_t at;
        bool operator>(const Cursor& other) const { return arrival > other.arrival; }
    };
    std::priority_queue<Cursor, std::vector<Cursor>, std::greater<>> next;
    for (const auto& [owner, queue] : queues_) {
        if (!queue.events.empty()) {
            next.push({queue.arrival.front(), &owner, &queue, 0});
        }
    }
    const std::string* last_owner = nullptr;
    while (going && !next.empty()) {
        Cursor cursor = next.top();
        next.pop();
        if (cursor.owner != last_owner) {
            owner_line(*cursor.owner);
            last_owner = cursor.owner;
        }
        event_line(cursor.queue->events[cursor.at]);
        if (++cursor.at < cursor.queue->events.size()) {
            cursor.arrival = cursor.queue->arrival[cursor.at];
            next.push(cursor);
        }
    }
    std::erase_if(queues_, [&](const auto& entry) {
        return entry.second.events.empty() && entry.first != owner_;
    });
    // The snapshot starts a fresh journal: the unwritten records are part of it. The next
    // record names its owner whatever the snapshot ended with.
    unwritten_.clear();
    write_hint_given_ = false;
    journal_owner_.reset();
    records_since_snapshot_ = records;
    if (in_flight_remaining() == 0) {
        in_flight_ = InFlight{};
    }
    return going;
}

void ActivityQueue::replay_owner(std::string owner) {
    owner_ = std::move(owner);
}

void ActivityQueue::replay_push(EncodedEvent event) {
    append(queue_of(owner_), std::move(event));
}

void ActivityQueue::replay_return(EncodedEvent event) {
    if (in_flight_remaining() > 0) {
        ++in_flight_.returned;
        append(queue_of(in_flight_.owner), std::move(event));
        return;
    }
    append(queue_of(owner_), std::move(event));
}

void ActivityQueue::replay_returned(std::size_t count) {
    for (; count > 0 && in_flight_remaining() > 0; --count) {
        append(queue_of(in_flight_.owner), (*in_flight_.events)[in_flight_.returned++]);
    }
}

void ActivityQueue::replay_drain() {
    auto batch = std::make_shared<EventBatch>(take_all(queue_of(owner_)));
    const bool empty = batch->empty();
    in_flight_ = InFlight{owner_, std::move(batch), 0, empty};
}

void ActivityQueue::replay_settle() {
    in_flight_ = InFlight{};
}

bool ActivityQueue::restore_unsettled() {
    const bool restored = in_flight_remaining() > 0;
    if (restored) {
        // In front of the owner's queue, as the oldest events of all: past the cap they go first.
        auto& queue = queue_of(in_flight_.owner);
        if (!queue.events.empty()) {
            fronts_.erase({queue.arrival.front(), &queue});
        }
        const auto& batch = *in_flight_.events;
        for (std::size_t i = batch.size(); i > in_flight_.returned; --i) {
            queue.events.push_front(batch[i - 1]);
            queue.arrival.push_front(next_front_--);
            ++queued_;
        }
        fronts_.insert({queue.arrival.front(), &queue});
        while (queued_ > kMaxQueuedEvents) {
            drop_oldest();
        }
    }
    in_flight_ = InFlight{};
    return restored;
}

bool ActivityQueue::finish_replay() {
    const bool restored = restore_unsettled();
    owner_.clear();
    return restored;
}

ActivityQueue::OwnerQueue& ActivityQueue::queue_of(const std::string& owner) {
    auto it = queues_.find(owner);
    if (it == queues_.end()) {
        it = queues_.emplace(owner, OwnerQueue{}).first;
    }
    return it->second;
}

std::size_t ActivityQueue::append(OwnerQueue& queue, EncodedEvent event) {
    if (queued_ >= kMaxQueuedEvents) {
        drop_oldest();
    }
    if (queue.events.empty()) {
        fronts_.insert({next_back_, &queue});
    }
    queue.events.push_back(std::move(event));
    queue.arrival.push_back(next_back_++);
    ++queued_;
    return queue.events.size();
}

void ActivityQueue::drop_oldest() {
    const auto first = fronts_.begin();
    OwnerQueue& queue = *first->queue;
    queue.events.pop_front();
    queue.arrival.pop_front();
    --queued_;
    if (queue.events.empty()) {
        fronts_.erase(first);
        return;
    }
    const auto second = std::next(first);
    if (second == fronts_.end() || queue.arrival.front() < second->arrival) {
        first->arrival = queue.arrival.front();  // still the first: no step through the set
        return;
    }
    auto node = fronts_.extract(first);  // put back in its place, without an allocation
    node.value().arrival = queue.arrival.front();
    fronts_.insert(std::move(node));
}

EventBatch ActivityQueue::take_all(OwnerQueue& queue) {
    if (queue.events.empty()) {
        return {};
    }
    fronts_.erase({queue.arrival.front(), &queue});
    queued_ -= queue.events.size();
    queue.arrival.clear();
    return std::exchange(queue.events, EventBatch{});
}

bool ActivityQueue::is_next_returned(std::string_view event) const {
    return in_flight_remaining() > 0 && (*in_flight_.events)[in_flight_.returned] == event;
}

void ActivityQueue::record(char kind, const std::string& owner, std::string_view payload) {
    if (signal_ == nullptr) {
        return;
    }
    if (kind != 'S' && owner != journal_owner_) {  // also when no owner is known
        unwritten_ += "A ";
        util::append_json_string(unwritten_, owner);
        unwritten_ += '\n';
        journal_owner_ = owner;
        ++records_since_snapshot_;
    }
    unwritten_ += kind;
    if (!payload.empty()) {
        unwritten_ += ' ';
        unwritten_ += payload;
    }
    unwritten_ += '\n';
    ++records_since_snapshot_;
    if (!write_hint_given_ && unwritten_.size() >= kWriteSoonBytes) {
        write_hint_given_ = true;
        write_hint_ = true;
    }
    // Raised once per take: the writer lowers it under the queue's lock, so a raised signal seen
    // here is one the writer has not answered yet. Only reading it leaves its cache line shared
    // with the writer instead of taking it back at every record.
    if (!signal_->dirty.load(std::memory_order_relaxed) &&
        !signal_->dirty.exchange(true, std::memory_order_acq_rel)) {
        signal_->dirty.notify_one();
    }
}

}  // namespace velmor::state
