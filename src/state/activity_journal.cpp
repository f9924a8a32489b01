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

util::Error failure(std::string_view what, const std::filesystem::path& path, int error) {
    return util::err(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The whole journal, or an empty text when there is none. Anything but a regular file (a FIFO,
// a device, a symbolic link) is refused without blocking.
util::Result<std::string> read_journal(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        return failure("could not open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return util::err("not a regular file: " + path.string());
    }
    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            text.resize(text.size() + 65536);
        }
        const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(have);
    return text;
}

int open_for_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

// Temporary files of rewrites that a killed process left behind.
void remove_stale_temporaries(const std::filesystem::path& path) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on `"." + std::string` at -O2.
    std::string prefix(1, '.');
    prefix.append(path.filename().string()).append(".tmp-");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            std::filesystem::remove(entry.path(), ec);
        }
    }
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
    remove_stale_temporaries(path);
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
    journal->writer_ = std::thread([j = journal.get()] { j->run(); });
    return journal;
}

ActivityJournal::ActivityJournal(util::PoisonableMutex<ActivityQueue>& queue,
                                 std::filesystem::path path, JournalOptions options, int fd)
    : queue_(queue), path_(std::move(path)), options_(options), fd_(fd) {}

ActivityJournal::~ActivityJournal() {
    {
        std::lock_guard lock(stop_mutex_);
        stop_ = true;
    }
    stop_cv_.notify_all();
    signal_.dirty.store(true);
    signal_.dirty.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
    queue_.lock()->start_journal(nullptr);
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ActivityJournal::flush() {
    write_waiting();
}

bool ActivityJournal::stopping() {
    std::lock_guard lock(stop_mutex_);
    return stop_;
}

void ActivityJournal::run() {
    for (;;) {
        bool retry = false;
        {
            std::lock_guard lock(write_mutex_);
            retry = rewrite_;
        }
        if (!retry) {
            signal_.dirty.wait(false);  // until a record waits (or the journal closes)
        }
        {
            // Gather what comes in the next moments into one write; after a failed write,
            // try again a second later.
            std::unique_lock lock(stop_mutex_);
            stop_cv_.wait_for(lock, retry ? std::chrono::milliseconds(1000) : options_.write_delay,
                              [this] { return stop_; });
        }
        write_waiting();
        if (stopping()) {
            return;
        }
    }
}

void ActivityJournal::write_waiting() {
    std::lock_guard lock(write_mutex_);
    bool whole = false;
    {
        auto q = queue_.lock();
        signal_.dirty.store(false);
        whole = rewrite_ || q->wants_compaction();
        if (whole) {
            q->snapshot_into(whole_);
        } else {
            q->take_unwritten(buffer_);
        }
    }
    // A buffer grown by a burst of records (a batch put back) is not kept for ever.
    constexpr std::size_t kKeptBuffer = 8u << 20;
    const auto release_large = [this] {
        for (std::string* kept : {&buffer_, &whole_}) {
            if (kept->capacity() > kKeptBuffer) {
                std::string().swap(*kept);
            }
        }
    };
    if (whole) {
        rewrite_ = !replace_file(whole_);
        release_large();
        return;
    }
    if (buffer_.empty()) {
        return;
    }
    const std::string_view text = buffer_;
    if (!write_all(fd_, text) || (options_.sync_to_disk && ::fdatasync(fd_) != 0)) {
        std::fprintf(stderr, "[queue] journal write failed: %s\n", std::strerror(errno));
        rewrite_ = true;  // the file misses these records; a full rewrite puts them back
    }
    release_large();
}

bool ActivityJournal::replace_file(const std::string& contents) {
    if (auto written = store::write_file_atomically(path_, contents); !written.ok()) {
        std::fprintf(stderr, "[queue] journal rewrite failed: %s\n", written.error().c_str());
        return false;
    }
    const int fd = open_for_append(path_);
    if (fd < 0) {
        std::fprintf(stderr, "[queue] journal reopen failed: %s\n", std::strerror(errno));
        return false;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    return true;
}

}  // namespace velmor::state
