#pragma once
// The queue of activity samples waiting for upload, kept apart per owner (the signed-in agent)
// and, when journaled, described by a stream of journal records that a writer puts on disk.
//
// Events are held as their compact JSON text (the seven-key object the drain answers with), so
// a drain only joins texts. The last drained batch stays known as "in flight" until the page
// has applied the upload's outcome: events it pushes back are recognised and go home to the
// batch's owner, and a process that dies meanwhile gets the rest of the batch back at start, as
// does the queue when the page that had the batch ends (its web process died) before settling.
//
// All owners' queues together hold at most kMaxQueuedEvents events: a push past that drops the
// oldest event of all, whoever it belongs to, in constant time.
//
// Journal records, one line each:
//   A <owner as JSON string>   later records belong to this owner's queue
//   P <event>                  an event appended to the queue
//   R <event>                  the next event of the in-flight batch put back by the page
//   R <count>                  the next <count> events of the in-flight batch put back: the
//                              journal writes this form where the file cannot take events
//   D                          the owner's whole queue handed out: the new in-flight batch
//   S                          the in-flight batch settled (delivered, dropped or put back)
//   U                          an unsettled batch put back (see restore_unsettled): written
//                              when the file could not be rewritten at a start, and when the
//                              page that had the batch ended before settling it
//
// Only the page's upload loop settles, after the server's answer (settle_activities); asking for
// the queue's length settles nothing, so no other caller can make a batch in flight look done.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "state/activity_event.hpp"

namespace velmor::state {

inline constexpr std::size_t kMaxQueuedEvents = 20000;  // all owners together

using EncodedEvent = std::string;  // compact JSON object of one ActivityEvent
using EventBatch = std::deque<EncodedEvent>;

// The compact JSON object of `event`, as the queue holds it.
EncodedEvent encode_event(const ActivityEvent& event);

// Raised when journal records wait to be written; the journal's writer waits on it. On a cache
// line of its own: the pushing thread reads it at every record, the writer's state is elsewhere.
struct alignas(64) JournalSignal {
    std::atomic<bool> dirty{false};
};

class ActivityQueue {
  public:
    // Appends an event to the current owner's queue, or, when it is the next event of the
    // in-flight batch coming back, to that batch's owner's queue; when all queues together are
    // full, the oldest event of all goes first. Answers that queue's length.
    std::size_t push_encoded(EncodedEvent event);

    // Hands out the current owner's whole queue, oldest first; it becomes the in-flight batch.
    std::shared_ptr<const EventBatch> drain();
    // The page that had the in-flight batch is gone: what it never settled or pushed back goes
    // to the front of its owner's queue, as at a start. True when there were such events.
    bool put_back_unsettled();

    // The current owner's queue length.
    std::size_t pending() const { return size_of(owner_); }

    // The page has applied the outcome of the upload of the last drained batch (delivered,
    // dropped or put back): the batch is no longer in flight and will not come back at start.
    void settle();

    // Events pushed from now on belong to `owner`; its earlier events become drainable again.
    void set_owner(std::string owner);
    const std::string& owner() const { return owner_; }

    // Length of `owner`'s queue (0 for an unknown owner), and a copy of it.
    std::size_t size_of(const std::string& owner) const;
    EventBatch events_of(const std::string& owner) const;
    // The in-flight events not yet put back, with their owner.
    std::size_t in_flight_remaining() const;
    // Events queued for all owners together (the in-flight batch not counted).
    std::size_t queued() const { return queued_; }
    // No event queued for any owner and none in flight: a snapshot would hold no record.
    bool holds_no_events() const;

    // Journal side. With journaling on, every change appends its records to the unwritten text
    // and raises the signal.
    void start_journal(JournalSignal* signal);
    bool journaled() const { return signal_ != nullptr; }
    // Moves the records not yet written into `out` (emptied first), and keeps `out`'s former
    // buffer for the records to come, so that a steady writer allocates nothing.
    void take_unwritten(std::string& out);
    // True once each time the records not yet taken pass a size worth writing at once.
    bool take_write_hint() { return std::exchange(write_hint_, false); }
    // Records written since the last snapshot, against the events alive now.
    bool wants_compaction() const;
    // The records that rebuild the present state, in place of everything written so far; the
    // records not yet taken are part of it and are dropped.
    std::string snapshot();
    void snapshot_into(std::string& out);  // the same, into `out` (emptied first)
    // The same in pieces: `out` is handed to `sink` whenever it holds `piece` bytes or more, and
    // emptied after; what is left at the end stays in `out`. A sink that answers false stops the
    // writing (the snapshot then counts as taken all the same). False when a sink answered false.
    bool snapshot_into(std::string& out, std::size_t piece,
                       const std::function<bool(std::string&)>& sink);

    // Replay of journal records (no records are produced for them).
    void replay_owner(std::string owner);
    void replay_push(EncodedEvent event);
    void replay_return(EncodedEvent event);
    void replay_returned(std::size_t count);  // the next `count` in-flight events
    void replay_drain();
    void replay_settle();
    // The in-flight events the page never settled go back to the front of their owner's queue
    // (the process ended before the upload's outcome was known); the cap applies. True when
    // there were such events.
    bool restore_unsettled();
    // Ends a replay: restore_unsettled(), no owner yet. Answers what restore_unsettled()
    // answered.
    bool finish_replay();

  private:
    struct InFlight {
        std::string owner;
        std::shared_ptr<const EventBatch> events;
        std::size_t returned = 0;
        bool settled = true;
    };
    // One owner's events, oldest first, each with its place in the order of arrival of all
    // owners' events (a smaller number came earlier; events put back in front count down).
    struct OwnerQueue {
        EventBatch events;
        std::deque<std::int64_t> arrival;
    };
    // The owners' first events by their place in the order of arrival: the first entry holds
    // the oldest event of all.
    struct Front {
        mutable std::int64_t arrival;  // changed in place only where the order stays the same
        OwnerQueue* queue;
        auto operator<=>(const Front&) const = default;
    };
    using Fronts = std::set<Front>;

    OwnerQueue& queue_of(const std::string& owner);
    // Appends at the back of `queue` (a push, an event put back, a replayed record), first
    // dropping the oldest event of all when the queues are full. Answers `queue`'s length.
    std::size_t append(OwnerQueue& queue, EncodedEvent event);
    void drop_oldest();
    // Hands out `queue`'s events and leaves it empty.
    EventBatch take_all(OwnerQueue& queue);
    bool is_next_returned(std::string_view event) const;
    void record(char kind, const std::string& owner, std::string_view payload = {});

    std::string owner_;
    std::map<std::string, OwnerQueue, std::less<>> queues_;
    Fronts fronts_;
    std::size_t queued_ = 0;
    std::int64_t next_back_ = 0;    // the place of the next event appended
    std::int64_t next_front_ = -1;  // the place of the next event put in front
    InFlight in_flight_;

    JournalSignal* signal_ = nullptr;
    std::string unwritten_;
    bool write_hint_ = false;
    bool write_hint_given_ = false;  // since the last take
    // The owner of the journal's last A record; unknown after a snapshot, whose records may go
    // to the file it replaces as well as to the new one.
    std::optional<std::string> journal_owner_;
    std::size_t records_since_snapshot_ = 0;
};

}  // namespace velmor::state
