#pragma once
// Keeps the activity queue on disk: a journal file of the queue's records (see
// activity_queue.hpp), replayed at start and then appended to by a writer thread.
//
// A push is answered before its record reaches the file; the writer puts every record into
// the file (and flushes it to the disk) at most `write_delay` after it was made, 50 ms by
// default, well inside the 10 s between two samples. A process killed in that window loses
// only the records of that window: at the sample rate, the sample just taken.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "state/activity_queue.hpp"
#include "util/poisonable_mutex.hpp"
#include "util/result.hpp"

namespace velmor::state {

struct JournalOptions {
    std::chrono::milliseconds write_delay{50};
    bool sync_to_disk = true;  // fdatasync after each write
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

    const std::filesystem::path& path() const { return path_; }

  private:
    ActivityJournal(util::PoisonableMutex<ActivityQueue>& queue, std::filesystem::path path,
                    JournalOptions options, int fd);
    void run();
    bool stopping();
    void write_waiting();
    bool replace_file(const std::string& contents);

    util::PoisonableMutex<ActivityQueue>& queue_;
    const std::filesystem::path path_;
    const JournalOptions options_;
    JournalSignal signal_;

    std::mutex write_mutex_;  // one write at a time: the writer thread or flush()
    int fd_ = -1;             // append descriptor of the journal
    bool rewrite_ = false;    // the file missed records: the next write replaces it whole
    std::string buffer_;      // the records being written; its storage is handed back and forth
    std::string whole_;       // the text of a full rewrite

    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::thread writer_;
};

// Reads journal text into `queue` (records only, no file); answers the lines skipped.
std::size_t replay_journal(std::string_view text, ActivityQueue& queue);

}  // namespace velmor::state
