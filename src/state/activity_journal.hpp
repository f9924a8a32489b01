#pragma once
// Keeps the activity queue on disk: a journal file of the queue's records (see
// activity_queue.hpp), replayed at start and then appended to by a writer thread.
//
// A push is answered before its record reaches the file; the writer puts every record into
// the file at most `write_delay` after it was made, 50 ms by default, well inside the 10 s
// between two samples. From there it survives the end of the process; a second thread then
// flushes it to the disk. A process killed in that window loses only the records of that
// window: at the sample rate, the sample just taken.
//
// Nothing slow stands between a record and the file: flushes to the disk and the compacting
// rewrite of the file (written aside, flushed, then renamed into place) run on the second
// thread, while the writer goes on appending to the file in place. The records appended during
// a rewrite are added to the new file just before its rename.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

#include "state/activity_queue.hpp"
#include "util/poisonable_mutex.hpp"
#include "util/result.hpp"

namespace velmor::state {

struct JournalOptions {
    std::chrono::milliseconds write_delay{50};
    bool sync_to_disk = true;        // flush written records to the disk
    int (*sync)(int) = ::fdatasync;  // how a file is flushed
};

class ActivityJournal {
  public:
    // Replays the journal at `path` (if any) into `queue`, which must not be in use yet, puts
    // the events of a batch whose upload outcome never became known back into their queue,
    // rewrites the file compactly (0600; missing folders are created 0700) and starts the
    // writer. A line that cannot be read (the torn end of a killed write) is skipped.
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
                    JournalOptions options, int fd);
    void run_writer();
    void run_syncer();
    void write_waiting();
    bool compact_file();
    void sync_file();
    void wake_syncer(bool sync, bool compact);

    util::PoisonableMutex<ActivityQueue>& queue_;
    const std::filesystem::path path_;
    const JournalOptions options_;
    JournalSignal signal_;

    // One write at a time; held for a write() or a rename, never for a flush to the disk.
    std::mutex write_mutex_;
    int fd_ = -1;              // append descriptor of the journal
    bool broken_ = false;      // an append failed: the file misses records until a rewrite
    bool compacting_ = false;  // a rewrite is under way: appends also go to tail_
    std::string buffer_;       // the records being written; its storage is handed back and forth
    std::string tail_;         // the records appended since the rewrite's snapshot
    std::string whole_;        // the text of a rewrite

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
};

// Reads journal text into `queue` (records only, no file); answers the lines skipped.
std::size_t replay_journal(std::string_view text, ActivityQueue& queue);

}  // namespace velmor::state
