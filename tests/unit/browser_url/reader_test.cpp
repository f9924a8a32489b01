#include "browser_url/reader.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace velmor::browser_url {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the fake reader sees and does, shared with the worker thread that may outlive a test.
struct FakeBar {
    std::mutex mutex;
    std::vector<platform::WindowId> windows;
    std::string text = "example.com/page?x=1";
    std::chrono::milliseconds delay{0};
    std::atomic<int> finished{0};

    std::size_t calls() {
        std::lock_guard lock(mutex);
        return windows.size();
    }
};

class FakeReader final : public platform::AddressBarReader {
  public:
    explicit FakeReader(std::shared_ptr<FakeBar> bar) : bar_(std::move(bar)) {}
    std::optional<std::string> address_bar_text(platform::WindowId window) override {
        std::chrono::milliseconds delay;
        std::string text;
        {
            std::lock_guard lock(bar_->mutex);
            bar_->windows.push_back(window);
            delay = bar_->delay;
            text = bar_->text;
        }
        std::this_thread::sleep_for(delay);
        ++bar_->finished;
        return text;
    }

  private:
    std::shared_ptr<FakeBar> bar_;
};

platform::AddressBarReaderFactory factory_for(const std::shared_ptr<FakeBar>& bar) {
    return [bar] { return std::make_unique<FakeReader>(bar); };
}

int threads_named_browser_url() {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "browser-url") {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

TEST(BrowserUrlReader, StartsItsWorkerOnFirstUseAndNormalisesTheAnswer) {
    auto bar = std::make_shared<FakeBar>();
    const int before = threads_named_browser_url();
    {
        BrowserUrlReader reader(factory_for(bar));
        EXPECT_EQ(threads_named_browser_url(), before);
        EXPECT_EQ(reader.lookup(42), "https://example.com/page");
        EXPECT_EQ(threads_named_browser_url(), before + 1);
        EXPECT_FALSE(reader.lookup_busy());
        {
            std::lock_guard lock(bar->mutex);
            bar->text = "how to cook rice";
        }
        EXPECT_EQ(reader.lookup(43), std::nullopt);
        EXPECT_EQ(threads_named_browser_url(), before + 1);  // one worker for good
    }
    std::lock_guard lock(bar->mutex);
    EXPECT_EQ(bar->windows, (std::vector<platform::WindowId>{42, 43}));
}

TEST(BrowserUrlReader, OverlappingCallersReachTheWorkerOnce) {
    auto bar = std::make_shared<FakeBar>();
    bar->delay = 800ms;
    BrowserUrlReader reader(factory_for(bar));
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<std::pair<std::optional<std::string>, Clock::duration>>> callers;
    for (int i = 0; i < 4; ++i) {
        callers.push_back(std::async(std::launch::async, [&reader, start, i] {
            start.wait();
            const auto t0 = Clock::now();
            auto answer = reader.lookup(static_cast<platform::WindowId>(100 + i));
            return std::make_pair(answer, Clock::now() - t0);
        }));
    }
    go.set_value();
    int answered = 0;
    for (auto& caller : callers) {
        auto [answer, waited] = caller.get();
        if (answer) {
            ++answered;
            EXPECT_EQ(*answer, "https://example.com/page");
        } else {
            // The walk takes 800 ms; a caller that finds the reader busy does not wait for it.
            EXPECT_LT(waited, 600ms);
        }
    }
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(bar->calls(), 1U);
    EXPECT_FALSE(reader.lookup_busy());
}

TEST(BrowserUrlReader, SlowLookupTimesOutKeepsTheFlagAndDropsTheLateAnswer) {
    auto bar = std::make_shared<FakeBar>();
    bar->delay = 3000ms;
    BrowserUrlReader reader(factory_for(bar));

    const auto t0 = Clock::now();
    EXPECT_EQ(reader.lookup(1), std::nullopt);
    const auto waited = Clock::now() - t0;
    EXPECT_GE(waited, URL_LOOKUP_TIMEOUT);
    EXPECT_LT(waited, 2800ms);

    // While the walk goes on, callers get nothing at once and never reach the reader.
    EXPECT_TRUE(reader.lookup_busy());
    const auto t1 = Clock::now();
    EXPECT_EQ(reader.lookup(2), std::nullopt);
    EXPECT_LT(Clock::now() - t1, 1000ms);  // far less than a wait for the answer
    EXPECT_EQ(bar->calls(), 1U);

    // The walk ends, the flag clears, the late answer goes nowhere.
    while (bar->finished.load() == 0 || reader.lookup_busy()) {
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard lock(bar->mutex);
        bar->delay = 0ms;
        bar->text = "https://next.example/";
    }
    EXPECT_EQ(reader.lookup(3), "https://next.example/");
    std::lock_guard lock(bar->mutex);
    EXPECT_EQ(bar->windows, (std::vector<platform::WindowId>{1, 3}));
}

TEST(BrowserUrlReader, WorkerThatCannotStartLeavesTheFlagFree) {
    int attempts = 0;
    BrowserUrlReader reader([] { return nullptr; },
                            [&attempts](std::function<void()>) {
                                ++attempts;
                                return false;
                            });
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(reader.lookup(7), std::nullopt);
        EXPECT_LT(Clock::now() - t0, 1000ms);  // never the full wait for an answer
        EXPECT_FALSE(reader.lookup_busy());
    }
    EXPECT_EQ(attempts, 1);  // no second attempt
}

TEST(BrowserUrlReader, ReaderWithoutAutomationAnswersNoneAtOnce) {
    std::atomic<int> created{0};
    BrowserUrlReader reader([&created]() -> std::unique_ptr<platform::AddressBarReader> {
        ++created;
        return nullptr;
    });
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(reader.lookup(7), std::nullopt);
        EXPECT_LT(Clock::now() - t0, 1000ms);
        EXPECT_FALSE(reader.lookup_busy());
    }
    EXPECT_EQ(created.load(), 1);  // created once, on the worker, never retried
}

}  // namespace
}  // namespace velmor::browser_url
