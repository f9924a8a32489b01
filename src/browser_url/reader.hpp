#pragma once
// The browser address reader: one "browser-url" worker thread owns the accessibility reader and
// serves one lookup at a time. A caller claims the reader through the lookup-busy flag, hands
// over one request and waits at most URL_LOOKUP_TIMEOUT for the answer; the flag stays set until
// the worker has finished that lookup, so later callers skip the reader instead of queueing.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/address_bar.hpp"

namespace velmor::browser_url {

inline constexpr std::chrono::milliseconds URL_LOOKUP_TIMEOUT{1500};

class ReplySender;

// One lookup: where to send the answer, and the window whose address bar is wanted.
struct BrowserUrlRequest {
    std::unique_ptr<ReplySender> reply;
    platform::WindowId window = 0;
};

// First-in first-out queue of requests; closed when its sending end goes.
struct RequestChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<BrowserUrlRequest> queue;
    bool closed = false;

    bool send(BrowserUrlRequest request);
    std::optional<BrowserUrlRequest> receive();  // none once closed and empty
    void close();
};

// Starts `body` on a new detached thread; false when no thread can be created.
using ThreadStarter = std::function<bool(std::function<void()> body)>;

// Starts a detached thread named "browser-url".
bool start_browser_url_thread(std::function<void()> body);

class BrowserUrlReader {
  public:
    explicit BrowserUrlReader(platform::AddressBarReaderFactory factory,
                              ThreadStarter starter = start_browser_url_thread);
    ~BrowserUrlReader();  // closes the request channel, which ends the worker
    BrowserUrlReader(const BrowserUrlReader&) = delete;
    BrowserUrlReader& operator=(const BrowserUrlReader&) = delete;

    // The address in the window's address bar; none when the reader is busy, missing or broken,
    // or gives no answer in time. Starts the worker on first use.
    std::optional<std::string> lookup(platform::WindowId window);

    bool lookup_busy() const { return busy_->load(); }

  private:
    void start_browser_url_worker();

    platform::AddressBarReaderFactory factory_;
    ThreadStarter starter_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
    std::once_flag started_;
    std::mutex sender_mutex_;                 // guards the sending end, for one send at a time
    std::shared_ptr<RequestChannel> sender_;  // null: no reader
};

// The worker's loop: serves requests until the channel is closed.
void browser_url_worker(const std::shared_ptr<RequestChannel>& requests,
                        const std::shared_ptr<std::atomic<bool>>& busy,
                        const platform::AddressBarReaderFactory& factory);

// The process-wide reader; the first call creates it with `factory`, later calls ignore theirs.
BrowserUrlReader& shared_browser_url_reader(const platform::AddressBarReaderFactory& factory);

}  // namespace velmor::browser_url
