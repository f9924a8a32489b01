#include "state/activity_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "store/atomic_file.hpp"
#include "util/json_parse.hpp"

namespace velmor::state {
namespace {

// A buffer grown by a burst of records (a batch put back) is not kept for ever.
constexpr std::size_t kKeptBuffer = 8u << 20;

util::Error failure(std::string_view what, const std::filesystem::path& path, int error) {
    return util::err(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// The whole journal, or an empty text when there is none. Anything but a regular file (a FIFO,
// a device, a symbolic link) is refused without blocking.
util::Result<std::string> read_journal(const std::filesystem::path& path) {
    auto text = store::read_regular_file(path);
    if (!text.ok()) {
        return util::err(text.error());
    }
    return text->value_or(std::string());
}

int open_for_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

bool read_event_line(std::string_view payload, EncodedEvent& out) {
    auto json = util::parse_json(payload);  // a line nested too deeply is skipped
    if (!json.ok()) {
        return false;
    }
    auto event = read_activity_event(*json);
    if (!event.ok()) {
        return false;
    }
    out.clear();
    write_activity_event(*event, out);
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
    if (line.size() < 2 || line[1] != ' ') {
        return false;
    }
    const std::string_view payload = line.substr(2);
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

}  // namespace

std::size_t replay_journal(std::string_view text, ActivityQueue& queue) {
    std::size_t skipped = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            ++skipped;  // a record whose write was cut short
            break;
        }
        if (!replay_line(text.substr(0, end), queue)) {
            ++skipped;
        }
        text.remove_prefix(end + 1);
    }
    queue.restore_unsettled();
    queue.replay_owner({});
    return skipped;
}

util::Result<std::unique_ptr<ActivityJournal>> ActivityJournal::open(
    util::PoisonableMutex<ActivityQueue>& queue, std::filesystem::path path,
    JournalOptions options) {
    if (auto made = store::create_private_dirs(path.parent_path()); !made.ok()) {
        return util::err(made.error());
    }
    store::remove_temp_files_of(path);  // of rewrites that a killed process left behind
    auto text = read_journal(path);
    if (!text.ok()) {
        return util::err(text.error());
    }
    std::string compact;
    {
        auto q = queue.lock();
        if (const auto skipped = replay_journal(*text, *q); skipped > 0) {
            std::fprintf(stderr, "[queue] skipped %zu unreadable journal lines\n", skipped);
        }
        compact = q->snapshot();
    }
    if (auto written = store::write_file_atomically(path, compact); !written.ok()) {
        return util::err(written.error());
    }
    const int fd = open_for_append(path);
    if (fd < 0) {
        return failure("could not open", path, errno);
    }
    std::unique_ptr<ActivityJournal> journal(
        new ActivityJournal(queue, std::move(path), options, fd));
    queue.lock()->start_journal(&journal->signal_);
    journal->writer_ = std::thread([j = journal.get()] { j->run_writer(); });
    journal->syncer_ = std::thread([j = journal.get()] { j->run_syncer(); });
    return journal;
}

ActivityJournal::ActivityJournal(util::PoisonableMutex<ActivityQueue>& queue,
                                 std::filesystem::path path, JournalOptions options, int fd)
    : queue_(queue), path_(std::move(path)), options_(options), fd_(fd) {}

ActivityJournal::~ActivityJournal() {
    // The writer writes what waits; then the syncer ends a rewrite under way and flushes.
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
    {
        std::lock_guard lock(wake_mutex_);
        stop_syncer_ = true;
    }
    syncer_cv_.notify_all();
    if (syncer_.joinable()) {
        syncer_.join();
    }
    queue_.lock()->start_journal(nullptr);
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ActivityJournal::flush() {
    write_waiting();
}

void ActivityJournal::run_writer() {
    for (;;) {
        signal_.dirty.wait(false);  // until a record waits (or the journal closes)
        {
            // Gather what comes in the next moments into one write.
            std::unique_lock lock(wake_mutex_);
            writer_cv_.wait_for(lock, options_.write_delay,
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

void ActivityJournal::write_waiting() {
    bool wrote = false;
    bool compact = false;
    {
        std::lock_guard lock(write_mutex_);
        {
            auto q = queue_.lock();
            signal_.dirty.store(false);
            q->take_unwritten(buffer_);
            compact = q->wants_compaction();
        }
        if (!buffer_.empty()) {
            if (compacting_) {
                tail_ += buffer_;  // the new file gets them before it takes the file's place
            }
            if (!broken_) {
                if (store::write_all(fd_, buffer_)) {
                    wrote = true;
                } else {
                    std::fprintf(stderr, "[queue] journal write failed: %s\n",
                                 std::strerror(errno));
                    broken_ = true;  // appending after a torn record would spoil the next one
                }
            }
        }
        // Without a good file the records stay in memory until a rewrite puts them all back.
        compact = !compacting_ && (compact || broken_);
        if (buffer_.capacity() > kKeptBuffer) {
            std::string().swap(buffer_);
        }
    }
    wake_syncer(wrote && options_.sync_to_disk, compact);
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
            syncer_cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_syncer_; });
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
    int fd = -1;
    {
        std::lock_guard lock(write_mutex_);
        fd = fd_ >= 0 ? ::dup(fd_) : -1;  // a rewrite may replace fd_ during the flush
    }
    if (fd >= 0) {
        options_.sync(fd);
        ::close(fd);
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
        if (!broken_ && !buffer_.empty() && !store::write_all(fd_, buffer_)) {
            broken_ = true;
        }
        buffer_.clear();
        tail_.clear();
        compacting_ = true;
    }
    auto replacement = store::FileReplacement::prepare(
        path_, whole_, options_.sync_to_disk ? options_.sync : +[](int) { return 0; });
    whole_.clear();  // its room serves the next rewrite, unless a burst made it large
    if (whole_.capacity() > kKeptBuffer) {
        std::string().swap(whole_);
    }
    bool replaced = false;
    {
        std::lock_guard lock(write_mutex_);
        compacting_ = false;
        if (!replacement.ok()) {
            std::fprintf(stderr, "[queue] journal rewrite failed: %s\n",
                         replacement.error().c_str());
        } else if (auto done = replacement->append(tail_); !done.ok()) {
            std::fprintf(stderr, "[queue] journal rewrite failed: %s\n", done.error().c_str());
        } else if (auto renamed = replacement->rename_into_place(); !renamed.ok()) {
            std::fprintf(stderr, "[queue] journal rewrite failed: %s\n", renamed.error().c_str());
        } else {
            ::close(fd_);
            fd_ = replacement->take_fd();
            ::fcntl(fd_, F_SETFL, O_APPEND);
            broken_ = false;
            replaced = true;
        }
        std::string().swap(tail_);
    }
    if (!replaced) {
        return false;  // the file in place holds every record unless an append failed
    }
    store::sync_folder(path_.parent_path());
    wake_syncer(true, false);  // the records added before the rename
    return true;
}

}  // namespace velmor::state
