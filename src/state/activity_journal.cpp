#include "state/activity_journal.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/files.hpp"
#include "state/event_text.hpp"
#include "store/atomic_file.hpp"
#include "util/deadline_wait.hpp"
#include "util/json_parse.hpp"
#include "util/log.hpp"

namespace velmor::state {
namespace {

// A buffer grown by a burst of records (a batch put back) is not kept for ever.
constexpr std::size_t kKeptBuffer = 8u << 20;
// The file is read, and rewritten at start, in pieces of this size.
constexpr std::size_t kPiece = 256u << 10;
// Records that keep coming are flushed to the disk at least this often.
constexpr std::chrono::seconds kSyncAtLeastEvery{1};
// Room kept set aside behind the file's end for the records that say what became of events,
// which a full disk then still takes: years of uploads' drains and settlements.
constexpr std::uint64_t kReserve = 64u << 10;

util::Error failure(std::string_view what, const std::filesystem::path& path,
                    const std::string& text) {
    return util::err(std::string(what) + " " + path.string() + ": " + text);
}

int no_sync(platform::FileHandle) {
    return 0;
}

// The room set aside behind the end of the file open at `fd`, as the disk holds it now.
JournalRoom room_of(platform::FileHandle fd) {
    const auto space = platform::file_space(fd);
    return {space.ok() ? *space : 0, true};
}

// Makes sure that `length` more bytes at `end` leave kReserve set aside behind them. Asks for as
// much again ahead, so that a steady run of records asks rarely, and only for room not set aside
// yet (a request that fails may give back room it covers). False, with the system's text, when
// the disk has no room for both.
bool make_room(platform::FileHandle fd, JournalRoom& room, std::uint64_t end, std::uint64_t length,
               std::string& error) {
    const std::uint64_t needed = end + length + kReserve;
    if (!room.possible || needed <= room.to) {
        return true;
    }
    const std::uint64_t from = std::max(room.to, end);
    for (const std::uint64_t to : {needed + kReserve, needed}) {
        auto reserved = platform::reserve_space(fd, from, to - from);
        if (!reserved.ok()) {
            error = reserved.error();
            continue;
        }
        room.possible = *reserved;
        room.to = to;
        return true;
    }
    return false;
}

// Sets room aside behind the end of the new file that a rewrite writes: a file that cannot keep
// it does not take the place of one that may.
util::Status make_room_behind(platform::FileHandle fd, JournalRoom& room) {
    const auto end = platform::file_size(fd);
    if (!end.ok()) {
        return end.failure();
    }
    room = room_of(fd);
    std::string error;
    if (!make_room(fd, room, *end, 0, error)) {
        return util::err(error);
    }
    return util::ok_status();
}

bool read_event_line(std::string_view payload, EncodedEvent& out) {
    if (auto fast = encode_event_object(payload)) {  // the form the journal writes
        out = std::move(*fast);
        return true;
    }
    auto json = util::parse_json(payload);  // a line nested too deeply is skipped
    if (!json.ok()) {
        return false;
    }
    auto event = read_activity_event(*json);
    if (!event.ok()) {
        return false;
    }
    out = encode_event(*event);
    return true;
}

bool replay_line(std::string_view line, ActivityQueue& queue) {
    if (line == "D") {
        queue.replay_drain();
        return true;
    }
    if (line == "S") {
        queue.replay_settle();
        return true;
    }
    if (line == "U") {
        queue.restore_unsettled();
        return true;
    }
    if (line.size() < 2 || line[1] != ' ') {
        return false;
    }
    const std::string_view payload = line.substr(2);
    if (line[0] == 'R' && !payload.empty() && payload.front() != '{') {
        std::size_t count = 0;
        const auto [end, error] =
            std::from_chars(payload.data(), payload.data() + payload.size(), count);
        if (error != std::errc{} || end != payload.data() + payload.size()) {
            return false;
        }
        queue.replay_returned(count);
        return true;
    }
    if (line[0] == 'A') {
        auto owner = util::parse_json(payload);
        if (!owner.ok() || !owner->is_string()) {
            return false;
        }
        queue.replay_owner(owner->get<std::string>());
        return true;
    }
    EncodedEvent event;
    if ((line[0] != 'P' && line[0] != 'R') || !read_event_line(payload, event)) {
        return false;
    }
    if (line[0] == 'P') {
        queue.replay_push(std::move(event));
    } else {
        queue.replay_return(std::move(event));
    }
    return true;
}

// Replays journal text handed over in pieces of any size.
class Replay {
  public:
    explicit Replay(ActivityQueue& queue) : queue_(queue) {}

    void feed(std::string_view piece) {
        fed_ += piece.size();
        if (!partial_.empty()) {
            const auto end = piece.find('\n');
            if (end == std::string_view::npos) {
                partial_.append(piece);
                return;
            }
            partial_.append(piece.substr(0, end));
            line(partial_);
            std::string().swap(partial_);
            piece.remove_prefix(end + 1);
        }
        for (;;) {
            const auto end = piece.find('\n');
            if (end == std::string_view::npos) {
                partial_.assign(piece);
                return;
            }
            line(piece.substr(0, end));
            piece.remove_prefix(end + 1);
        }
    }
    // The bytes up to the end of the last whole line.
    std::uint64_t whole_lines() const { return fed_ - partial_.size(); }
    // Ends the replay; answers whether an unsettled batch was put back.
    bool finish() {
        if (!partial_.empty()) {
            ++skipped_;  // a record whose write was cut short
        }
        return queue_.finish_replay();
    }
    std::size_t skipped() const { return skipped_; }

  private:
    void line(std::string_view text) {
        if (!replay_line(text, queue_)) {
            ++skipped_;
        }
    }

    ActivityQueue& queue_;
    std::string partial_;
    std::uint64_t fed_ = 0;
    std::size_t skipped_ = 0;
};

// Renames what stands at `path` to PATH.unusable-KIND (or PATH.unusable-KIND-N when that name is
// taken); a link is renamed itself, never followed.
void move_aside(const std::filesystem::path& path, const char* kind) {
    std::string base = path.string();
    base.append(".unusable-").append(kind);
    for (int n = 0; n < 100; ++n) {
        std::string name = base;
        if (n > 0) {
            name.append("-").append(std::to_string(n));
        }
        std::string error;
        const auto moved = platform::move_without_replacing(path, name, error);
        if (moved == platform::MoveAside::Moved) {
            util::log(
                util::LogLevel::Warn, "queue",
                std::string("the queue file could not be used (") + kind + "): moved to " + name);
            return;
        }
        if (moved == platform::MoveAside::Failed) {
            util::log(
                util::LogLevel::Warn, "queue",
                std::string("the queue file could not be used (") + kind + ") nor moved: " + error);
            return;
        }
    }
}

// Replays the file open at `fd` into `replay`; false when reading failed.
bool replay_file(platform::FileHandle fd, Replay& replay) {
    std::string piece(kPiece, '\0');
    for (;;) {
        const auto n = platform::read_some(fd, piece.data(), piece.size());
        if (!n.ok()) {
            return false;
        }
        if (*n == 0) {
            return true;
        }
        replay.feed(std::string_view(piece.data(), *n));
    }
}

// The records of `text` that say what became of events, without the events themselves: what a
// file short of events still takes. Pushes are left out; a run of events put back becomes one
// "R <count>" record, which a replay takes from the in-flight batch the file holds.
void keep_fates_only(std::string& text) {
    std::string kept;
    std::size_t returned = 0;
    auto end_returns = [&] {
        if (returned > 0) {
            kept += "R ";
            kept += std::to_string(returned);
            kept += '\n';
            returned = 0;
        }
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        if (line.starts_with("P ")) {
            continue;
        }
        if (line.starts_with("R ")) {
            std::size_t count = 1;
            if (line.size() > 2 && line[2] != '{') {
                std::from_chars(line.data() + 2, line.data() + line.size(), count);
            }
            returned += count;
            continue;
        }
        end_returns();
        kept += line;
    }
    end_returns();
    text.swap(kept);
}

}  // namespace

std::size_t replay_journal(std::string_view text, ActivityQueue& queue) {
    Replay replay(queue);
    replay.feed(text);
    replay.finish();
    return replay.skipped();
}

util::Result<std::unique_ptr<ActivityJournal>> ActivityJournal::open(
    util::PoisonableMutex<ActivityQueue>& queue, std::filesystem::path path,
    JournalOptions options) {
    // A folder that cannot be made now is made by a later rewrite.
    (void)store::create_private_dirs(path.parent_path());
    store::remove_temp_files_of(path);  // of rewrites that a killed process left behind
    platform::AppendFile found = platform::open_for_appending(path);
    if (!found.error.empty()) {
        return failure("could not open", path, found.error);
    }
    if (found.unusable != nullptr) {
        move_aside(path, found.unusable);
    }
    std::unique_ptr<ActivityJournal> journal(new ActivityJournal(queue, std::move(path), options));
    ActivityJournal& j = *journal;
    {
        auto q = queue.lock();
        Replay replay(*q);
        if (found.handle != platform::kNoFile && !replay_file(found.handle, replay)) {
            // What was read stays queued; the rest of the file is kept aside.
            (void)platform::close_file(std::exchange(found.handle, platform::kNoFile));
            move_aside(j.path_, "unreadable");
        }
        const bool restored = replay.finish();
        if (const auto skipped = replay.skipped(); skipped > 0) {
            util::log(util::LogLevel::Warn, "queue",
                      "skipped " + std::to_string(skipped) + " unreadable journal lines");
        }
        auto rewritten = j.rewrite_at_open(*q, found.handle);
        if (rewritten.ok()) {
            j.fd_ = *rewritten;
            if (found.handle != platform::kNoFile) {
                (void)platform::close_file(found.handle);
            }
        } else {
            j.report("[queue] journal rewrite failed: " + rewritten.error());
            if (found.handle != platform::kNoFile && found.writable) {
                // The file found goes on taking records: cut off a torn last line, then say
                // that the unsettled batch went back into its queue, as the replay did.
                j.stale_ = true;
                j.fd_ = found.handle;
                j.room_ = room_of(j.fd_);
                const auto size = platform::file_size(j.fd_);
                if ((!size.ok() || replay.whole_lines() < *size) &&
                    !platform::cut_file(j.fd_, replay.whole_lines()).ok()) {
                    j.torn_ = true;
                }
                if (restored) {
                    j.pending_ = "U\n";
                }
            } else {
                if (found.handle != platform::kNoFile) {
                    (void)platform::close_file(found.handle);
                }
                j.short_ = true;  // nothing of the queue is in a file of its own yet
            }
        }
        q->start_journal(&j.signal_);
    }
    const bool write_now = !j.pending_.empty();
    const bool rewrite = j.short_ || j.stale_ || j.torn_;
    j.writer_ = std::thread([&j] { j.run_writer(); });
    j.syncer_ = std::thread([&j] { j.run_syncer(); });
    if (write_now) {
        j.write_waiting();
    }
    if (rewrite) {
        j.wake_syncer(false, true);  // tried again every second until the file is rewritten
    }
    return journal;
}

ActivityJournal::ActivityJournal(util::PoisonableMutex<ActivityQueue>& queue,
                                 std::filesystem::path path, JournalOptions options)
    : queue_(queue), path_(std::move(path)), options_(options) {}

util::Result<platform::FileHandle> ActivityJournal::rewrite_at_open(ActivityQueue& queue,
                                                                    platform::FileHandle& found) {
    auto replacement = store::FileReplacement::prepare(path_, {}, no_sync);
    if (!replacement.ok()) {
        return replacement.failure();
    }
    std::string piece;
    piece.reserve(kPiece + 4096);
    std::string error;
    auto write_piece = [&](std::string& text) {
        if (auto appended = replacement->append(text); !appended.ok()) {
            error = appended.error();
            return false;
        }
        return true;
    };
    if (!queue.snapshot_into(piece, kPiece, write_piece) || !write_piece(piece)) {
        return util::err(error);
    }
    JournalRoom room;
    if (auto kept = make_room_behind(replacement->fd(), room); !kept.ok()) {
        return failure("could not write", path_, kept.error());
    }
    const platform::FileHandle fd = replacement->take_fd();
    if (options_.sync_to_disk && platform::flush_file(fd) != 0) {  // before the writer: no seam
        const std::string err = platform::last_error_text();
        (void)platform::close_file(fd);
        return failure("could not write", path_, err);
    }
    if (auto renamed = replacement->rename_into_place(found); !renamed.ok()) {
        (void)platform::close_file(fd);
        return renamed.failure();
    }
    platform::append_from_now_on(fd);
    store::sync_folder(path_.parent_path());
    room_ = room;
    return fd;
}

ActivityJournal::~ActivityJournal() {
    // The writer writes what waits; then the syncer ends a rewrite under way (or makes one
    // last attempt when the file misses records) and flushes.
    {
        std::lock_guard lock(wake_mutex_);
        stop_writer_ = true;
    }
    writer_cv_.notify_all();
    signal_.dirty.store(true);
    signal_.dirty.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
    bool missing = false;
    {
        std::lock_guard lock(write_mutex_);
        missing = short_ || torn_ || !pending_.empty();
    }
    {
        std::lock_guard lock(wake_mutex_);
        stop_syncer_ = true;
        compact_wanted_ = compact_wanted_ || missing;
    }
    syncer_cv_.notify_all();
    if (syncer_.joinable()) {
        syncer_.join();
    }
    queue_.lock()->start_journal(nullptr);
    if (fd_ != platform::kNoFile) {
        (void)platform::close_file(fd_);
    }
}

void ActivityJournal::flush() {
    write_waiting();
}

void ActivityJournal::report(const std::string& line) {
    std::lock_guard lock(report_mutex_);
    if (!failing_) {
        util::log_line(util::LogLevel::Error, line);
        failing_ = true;
    }
}

void ActivityJournal::run_writer() {
    for (;;) {
        util::wait_until_set(signal_.dirty);  // until a record waits (or the journal closes)
        {
            // Gather what comes in the next moments into one write.
            std::unique_lock lock(wake_mutex_);
            util::wait_until_deadline(writer_cv_, lock, util::deadline_after(options_.write_delay),
                                      [this] { return stop_writer_ || write_now_; });
            write_now_ = false;
        }
        write_waiting();
        std::lock_guard lock(wake_mutex_);
        if (stop_writer_) {
            return;
        }
    }
}

void ActivityJournal::write_soon() {
    {
        std::lock_guard lock(wake_mutex_);
        write_now_ = true;
    }
    writer_cv_.notify_one();
}

void ActivityJournal::wake_syncer(bool sync, bool compact) {
    if (!sync && !compact) {
        return;
    }
    {
        std::lock_guard lock(wake_mutex_);
        sync_wanted_ = sync_wanted_ || sync;
        compact_wanted_ = compact_wanted_ || compact;
    }
    syncer_cv_.notify_one();
}

bool ActivityJournal::append_records(std::string& records) {
    if (fd_ == platform::kNoFile || torn_) {
        return false;  // the records are part of the next rewrite's snapshot
    }
    if (short_) {
        keep_fates_only(records);  // the new events wait for the rewrite
    }
    if (pending_.empty()) {
        pending_.swap(records);
    } else {
        pending_ += records;
    }
    records.clear();
    if (pending_.empty()) {
        return false;
    }
    const auto end = platform::file_size(fd_);
    if (std::string error;
        !short_ && end.ok() && !make_room(fd_, room_, *end, pending_.size(), error)) {
        // The disk cannot take the events and keep its room for what becomes of them: the
        // events wait in memory for the rewrite, the rest goes into that room.
        report("[queue] journal write failed: " + error);
        short_ = true;
        keep_fates_only(pending_);
        if (pending_.empty()) {
            return false;
        }
    }
    const auto written = platform::write_all(fd_, pending_);
    if (written.ok()) {
        pending_.clear();
        return true;
    }
    report("[queue] journal write failed: " + written.error());
    if (!end.ok() || !platform::cut_file(fd_, *end).ok()) {
        torn_ = true;  // appending after a torn record would spoil the next one
        pending_.clear();
    } else if (!short_) {
        short_ = true;
        keep_fates_only(pending_);
    }
    room_ = room_of(fd_);  // a cut gives back the room behind the end
    return false;
}

void ActivityJournal::write_waiting() {
    bool sync = false;
    bool compact = false;
    bool recovered = false;
    {
        std::lock_guard lock(write_mutex_);
        bool spent = false;  // no event is left: every record written so far has done its work
        {
            auto q = queue_.lock();
            signal_.dirty.store(false);
            q->take_unwritten(buffer_);
            compact = q->wants_compaction();
            if (compact && can_empty_in_place() && q->holds_no_events()) {
                q->snapshot_into(whole_);  // holds no record; the next one names its owner
                spent = true;
            }
        }
        if (spent && empty_in_place()) {
            recovered = true;
            buffer_.clear();  // the records of the emptied queue, spent with it
            compact = false;
        }
        if (compacting_) {
            tail_ += buffer_;  // the new file gets them before it takes the file's place
        }
        if ((!buffer_.empty() || !pending_.empty()) && append_records(buffer_)) {
            unsynced_ = true;
        }
        // A file short of records is rewritten as soon as it can be.
        compact = !compacting_ && (compact || short_ || torn_ || stale_);
        if (buffer_.capacity() > kKeptBuffer) {
            std::string().swap(buffer_);
        }
        // One flush for a run of writes: the writer flushes once no record waits, so the next
        // write, which flushes in turn, is not far behind; a steady stream is flushed at least
        // once a second all the same.
        const auto now = std::chrono::steady_clock::now();
        if (unsynced_ && options_.sync_to_disk &&
            (!signal_.dirty.load() || now - last_sync_ >= kSyncAtLeastEvery)) {
            unsynced_ = false;
            last_sync_ = now;
            sync = true;
        }
    }
    if (recovered) {
        announce_recovery();
    }
    wake_syncer(sync, compact);
}

bool ActivityJournal::can_empty_in_place() const {
    // A file found at start is rewritten to be sure of its mode; during a rewrite the new file
    // takes the place of this one anyway.
    return fd_ != platform::kNoFile && !stale_ && !compacting_;
}

bool ActivityJournal::empty_in_place() {
    // The queue holds nothing: an empty file is its whole state, and cutting the file to nothing
    // is one step that no kill or crash can tear (the file is either as it was, which replays to
    // the same empty queue, or empty). Nothing is flushed for it: either way is right.
    if (!platform::cut_file(fd_, 0).ok()) {
        return false;  // the records are appended as usual, and the file is rewritten aside
    }
    room_ = {};  // the cut gave it back: set aside again at once
    std::string error;
    (void)make_room(fd_, room_, 0, 0, error);
    short_ = torn_ = false;
    pending_.clear();   // the records of the emptied queue
    unsynced_ = false;  // what was written is gone from the file
    return true;
}

void ActivityJournal::announce_recovery() {
    {
        std::lock_guard lock(report_mutex_);
        if (!std::exchange(failing_, false)) {
            return;
        }
    }
    util::log(util::LogLevel::Info, "queue",
              "journal rewritten: it holds every queued event again");
}

void ActivityJournal::run_syncer() {
    for (;;) {
        bool sync = false;
        bool compact = false;
        bool stop = false;
        {
            std::unique_lock lock(wake_mutex_);
            syncer_cv_.wait(lock,
                            [this] { return stop_syncer_ || sync_wanted_ || compact_wanted_; });
            sync = std::exchange(sync_wanted_, false);
            compact = std::exchange(compact_wanted_, false);
            stop = stop_syncer_;
        }
        if (compact && !compact_file() && !stop) {
            // The file misses records or keeps growing: try again a second later.
            std::unique_lock lock(wake_mutex_);
            util::wait_until_deadline(syncer_cv_, lock,
                                      util::deadline_after(std::chrono::seconds(1)),
                                      [this] { return stop_syncer_; });
            compact_wanted_ = true;
        }
        if (sync || stop) {
            sync_file();
        }
        if (stop) {
            return;
        }
    }
}

void ActivityJournal::sync_file() {
    if (!options_.sync_to_disk) {
        return;
    }
    platform::FileHandle fd = platform::kNoFile;
    {
        std::lock_guard lock(write_mutex_);
        // A rewrite may replace fd_ during the flush.
        fd = fd_ != platform::kNoFile ? platform::duplicate_file(fd_) : platform::kNoFile;
    }
    if (fd != platform::kNoFile) {
        options_.sync(fd);
        (void)platform::close_file(fd);
    }
}

bool ActivityJournal::compact_file() {
    {
        // The file gets every record up to the snapshot; later ones also go to tail_.
        std::lock_guard lock(write_mutex_);
        {
            auto q = queue_.lock();
            q->take_unwritten(buffer_);
            q->snapshot_into(whole_);
        }
        if ((!buffer_.empty() || !pending_.empty()) && append_records(buffer_)) {
            unsynced_ = true;
        }
        buffer_.clear();
        tail_.clear();
        compacting_ = true;
    }
    auto replacement = store::FileReplacement::prepare(
        path_, whole_, options_.sync_to_disk ? options_.sync : no_sync);
    whole_.clear();  // its room serves the next rewrite, unless a burst made it large
    if (whole_.capacity() > kKeptBuffer) {
        std::string().swap(whole_);
    }
    bool replaced = false;
    {
        std::lock_guard lock(write_mutex_);
        compacting_ = false;
        JournalRoom room;
        if (!replacement.ok()) {
            report("[queue] journal rewrite failed: " + replacement.error());
        } else if (auto done = replacement->append(tail_); !done.ok()) {
            report("[queue] journal rewrite failed: " + done.error());
        } else if (auto kept = make_room_behind(replacement->fd(), room); !kept.ok()) {
            report("[queue] journal rewrite failed: " + kept.error());
        } else if (auto renamed = replacement->rename_into_place(fd_); !renamed.ok()) {
            report("[queue] journal rewrite failed: " + renamed.error());
        } else {
            if (fd_ != platform::kNoFile) {
                (void)platform::close_file(fd_);
            }
            fd_ = replacement->take_fd();
            room_ = room;
            platform::append_from_now_on(fd_);
            short_ = torn_ = stale_ = false;
            pending_.clear();  // the snapshot holds what they did
            replaced = true;
        }
        std::string().swap(tail_);
    }
    if (!replaced) {
        return false;  // the file in place holds every record unless it is short
    }
    announce_recovery();
    store::sync_folder(path_.parent_path());
    wake_syncer(true, false);  // the records added before the rename
    return true;
}

}  // namespace velmor::state
