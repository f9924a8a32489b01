#pragma once
// Keeps the activity queue on disk: a journal file of the queue's records (see
// activity_queue.hpp), replayed at start and then appended to by a writer thread.
//
// A push is answered before its record reaches the file; the writer puts every record into
// the file at most `write_delay` after it was made, 50 ms by default, well inside the 10 s
// between two samples. From there it survives the end of the process; a second thread then
// flushes it to the disk, once for a run of writes (when no record waits, and at least once a
// second while records keep coming). A process killed in that window loses only the records of
// that window: at the sample rate, the sample just taken.
//
// Nothing slow stands between a record and the file: flushes to the disk and the compacting
// rewrite of the file (written aside, flushed, then renamed into place) run on the second
// thread, while the writer goes on appending to the file in place. The records appended during
// a rewrite are added to the new file just before its rename. When no event is left at all
// (every batch delivered and settled), the file is instead cut to nothing where it stands.
//
// A disk that is full or fails does not end the journal. The disk keeps room set aside behind the
// file's end (kReserve), which only the records that say what became of events may use: records
// that carry events are appended only while that room stays whole behind them. When it cannot
// (the disk is full), or a record cannot be appended (it is then cut off the file again: the file
// never holds a torn record in the middle), the file is short of events from then on and is
// rewritten, with its room behind it, as soon as the disk allows, tried every second. Meanwhile
// only the records that say what became of events (owners, drains, settlements, and events put
// back as a count of the in-flight batch's events, which the file holds) are appended, in order,
// so that a batch the server took is not sent again after a kill: a few bytes each, which the
// room set aside holds. New events wait in memory until the rewrite; a process killed before it
// loses those. The failure is logged once when it starts and once when the file is whole again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.hpp"
#include "state/activity_queue.hpp"
#include "util/poisonable_mutex.hpp"
#include "util/result.hpp"

namespace velmor::state {

// Room the disk keeps set aside behind the end of a journal file.
struct JournalRoom {
    std::uint64_t to = 0;  // set aside up to this offset
    bool possible = true;  // false where the file system keeps no such room
};

struct JournalOptions {
    std::chrono::milliseconds write_delay{50};
    bool sync_to_disk = true;                            // flush written records to the disk
    platform::FlushFn sync = platform::flush_file_data;  // how a file is flushed
};

class ActivityJournal {
  public:
    // Replays the journal at `path` (if any) into `queue`, which must not be in use yet, puts
    // the events of a batch whose upload outcome never became known back into their queue,
    // rewrites the file compactly (0600; missing folders are created 0700) and starts the
    // writer. A line that cannot be read (the torn end of a killed write) is skipped. The file
    // is read and rewritten a piece at a time, never held whole.
    //
    // A file that cannot be rewritten now (a full disk) goes on taking records where it stands
    // and is rewritten once it can be. A queue file that cannot be used (a symbolic link, a
    // FIFO, a folder, a device, another user's file, a file that cannot be read) is moved aside
    // as PATH.unusable-KIND (nothing behind a link is followed) and a new one is made. Fails only
    // when the system refuses to open anything at all (no descriptor left).
    static util::Result<std::unique_ptr<ActivityJournal>> open(
        util::PoisonableMutex<ActivityQueue>& queue, std::filesystem::path path,
        JournalOptions options = {});

    ActivityJournal(const ActivityJournal&) = delete;
    ActivityJournal& operator=(const ActivityJournal&) = delete;
    ~ActivityJournal();  // writes what waits, then stops the writer

    // Writes every record made so far, now; any thread.
    void flush();

    // Many records wait (a burst, such as a batch put back): the writer writes them now rather
    // than gathering for the rest of its delay, so the waiting text stays small.
    void write_soon();

    const std::filesystem::path& path() const { return path_; }

  private:
    ActivityJournal(util::PoisonableMutex<ActivityQueue>& queue, std::filesystem::path path,
                    JournalOptions options);
    util::Result<platform::FileHandle> rewrite_at_open(ActivityQueue& queue,
                                                       platform::FileHandle& found);
    void run_writer();
    void run_syncer();
    void write_waiting();
    bool append_records(std::string& records);  // under write_mutex_
    bool can_empty_in_place() const;            // under write_mutex_
    bool empty_in_place();                      // under write_mutex_
    void announce_recovery();
    bool compact_file();
    void sync_file();
    void wake_syncer(bool sync, bool compact);
    void report(const std::string& line);  // written when the failure starts, not again

    util::PoisonableMutex<ActivityQueue>& queue_;
    const std::filesystem::path path_;
    const JournalOptions options_;
    JournalSignal signal_;

    // One write at a time; held for a write() or a rename, never for a flush to the disk.
    std::mutex write_mutex_;
    platform::FileHandle fd_ = platform::kNoFile;  // append descriptor; none while no file
    JournalRoom room_;                             // the room set aside behind fd_'s end
    bool short_ = false;       // the file misses events until a rewrite (-1 fd_, failed appends)
    bool torn_ = false;        // a failed append could not be cut off: nothing more is appended
    bool stale_ = false;       // the file is the one found at start, not yet rewritten
    bool compacting_ = false;  // a rewrite is under way: appends also go to tail_
    std::string pending_;      // records that could not be appended yet, in order
    std::string buffer_;       // the records being written; its storage is handed back and forth
    std::string tail_;         // the records appended since the rewrite's snapshot
    std::string whole_;        // the text of a rewrite
    bool unsynced_ = false;    // records were written and not yet handed to the syncer
    std::chrono::steady_clock::time_point last_sync_{};  // when the syncer was last asked to flush

    std::mutex wake_mutex_;
    std::condition_variable writer_cv_;
    std::condition_variable syncer_cv_;
    bool stop_writer_ = false;
    bool write_now_ = false;
    bool stop_syncer_ = false;
    bool sync_wanted_ = false;
    bool compact_wanted_ = false;
    std::thread writer_;
    std::thread syncer_;

    std::mutex report_mutex_;
    bool failing_ = false;  // a failure was logged and the file has not been whole since
};

// Reads journal text into `queue` (records only, no file); answers the lines skipped.
std::size_t replay_journal(std::string_view text, ActivityQueue& queue);

}  // namespace velmor::state
