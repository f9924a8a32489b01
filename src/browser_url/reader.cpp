#include "browser_url/reader.hpp"

#include <system_error>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

#include "browser_url/normalize.hpp"
#include "util/deadline_wait.hpp"

namespace velmor::browser_url {

// One answer, from the worker to the caller that waits for it. The answer is dropped when the
// caller has stopped waiting.
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool sender_gone = false;
    std::optional<std::string> address;
};

class ReplySender {
  public:
    explicit ReplySender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
    ~ReplySender() {
        {
            std::lock_guard lock(slot_->mutex);
            slot_->sender_gone = true;
        }
        slot_->done.notify_all();
    }
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;

    void send(std::optional<std::string> address) {
        {
            std::lock_guard lock(slot_->mutex);
            slot_->answered = true;
            slot_->address = std::move(address);
        }
        slot_->done.notify_all();
    }

  private:
    std::shared_ptr<ReplySlot> slot_;
};

bool RequestChannel::send(BrowserUrlRequest request) {
    {
        std::lock_guard lock(mutex);
        if (closed) {
            return false;
        }
        queue.push_back(std::move(request));
    }
    ready.notify_one();
    return true;
}

std::optional<BrowserUrlRequest> RequestChannel::receive() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [&] { return closed || !queue.empty(); });
    if (queue.empty()) {
        return std::nullopt;
    }
    BrowserUrlRequest request = std::move(queue.front());
    queue.pop_front();
    return request;
}

void RequestChannel::close() {
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    ready.notify_all();
}

bool start_browser_url_thread(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)] {
#ifdef __linux__
            pthread_setname_np(pthread_self(), "browser-url");
#endif
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void browser_url_worker(const std::shared_ptr<RequestChannel>& requests,
                        const std::shared_ptr<std::atomic<bool>>& busy,
                        const platform::AddressBarReaderFactory& factory) {
    std::unique_ptr<platform::AddressBarReader> reader = factory ? factory() : nullptr;
    while (auto request = requests->receive()) {
        std::optional<std::string> address;
        if (reader) {
            if (auto text = reader->address_bar_text(request->window)) {
                address = normalize_browser_url(*text);
            }
        }
        busy->store(false);
        request->reply->send(std::move(address));
    }
}

BrowserUrlReader::BrowserUrlReader(platform::AddressBarReaderFactory factory, ThreadStarter starter)
    : factory_(std::move(factory)), starter_(std::move(starter)) {}

BrowserUrlReader::~BrowserUrlReader() {
    std::lock_guard lock(sender_mutex_);
    if (sender_) {
        sender_->close();
    }
}

void BrowserUrlReader::start_browser_url_worker() {
    auto channel = std::make_shared<RequestChannel>();
    const bool started = starter_ && starter_([channel, busy = busy_, factory = factory_] {
                             browser_url_worker(channel, busy, factory);
                         });
    std::lock_guard lock(sender_mutex_);
    if (started) {
        sender_ = std::move(channel);
    } else {
        channel->close();
    }
}

std::optional<std::string> BrowserUrlReader::lookup(platform::WindowId window) {
    if (busy_->exchange(true)) {
        return std::nullopt;
    }
    auto slot = std::make_shared<ReplySlot>();
    std::call_once(started_, [this] { start_browser_url_worker(); });
    bool handed_over = false;
    {
        std::lock_guard lock(sender_mutex_);
        if (sender_) {
            handed_over =
                sender_->send(BrowserUrlRequest{std::make_unique<ReplySender>(slot), window});
        }
    }
    if (!handed_over) {
        busy_->store(false);
        return std::nullopt;
    }
    const auto deadline = util::deadline_after(URL_LOOKUP_TIMEOUT);
    std::unique_lock lock(slot->mutex);
    util::wait_until_deadline(slot->done, lock, deadline,
                              [&] { return slot->answered || slot->sender_gone; });
    if (!slot->answered) {
        return std::nullopt;
    }
    return std::move(slot->address);
}

BrowserUrlReader& shared_browser_url_reader(const platform::AddressBarReaderFactory& factory) {
    // Kept for the life of the process, like its worker thread.
    static auto* reader = new BrowserUrlReader(factory);
    return *reader;
}

}  // namespace velmor::browser_url
