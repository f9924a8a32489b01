#include "util/runtime.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "util/json_read.hpp"
#include "util/log.hpp"

namespace velmor::util {

std::string join_error_failed(std::uint64_t task_id, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return join_error_failed(task_id, std::string_view(e.what()));
    } catch (...) {
        return "task " + std::to_string(task_id) + " failed";
    }
}

std::string join_error_failed(std::uint64_t task_id, std::string_view message) {
    // A message may carry any bytes; a throw from here would end the process.
    return "task " + std::to_string(task_id) + " failed with message " +
           Json(std::string(message)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string join_error_cancelled(std::uint64_t task_id) {
    return "task " + std::to_string(task_id) + " was cancelled";
}

namespace detail {
namespace {

// A run time that cannot start its threads cannot keep its promises: this is fatal.
template <typename F>
void start_thread(F body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        log_line(LogLevel::Error, "OS can't spawn worker thread: " + e.code().message());
        std::_Exit(101);
    }
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_(max_threads), keep_alive_(keep_alive) {}

ThreadPool::~ThreadPool() {
    stop();
    wait_stopped();
}

void ThreadPool::stop() {
    std::deque<Job> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.swap(queue_);
    }
    work_cv_.notify_all();
    for (auto& job : left) {
        job.cancel();
    }
}

void ThreadPool::wait_stopped() {
    std::unique_lock lock(mutex_);
    exit_cv_.wait(lock, [&] { return threads_ == 0; });
}

void ThreadPool::submit(Job job) {
    bool spawn_thread = false;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queued = true;
            queue_.push_back(std::move(job));
            if (idle_ < queue_.size() && threads_ < max_) {
                ++threads_;
                spawn_thread = true;
            }
        }
    }
    if (!queued) {
        job.cancel();  // shutting down: nothing will run it
        return;
    }
    if (spawn_thread) {
        start_thread([this] { thread_main(); });
    }
    work_cv_.notify_one();
}

void ThreadPool::thread_main() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool timed_out =
            !work_cv_.wait_for(lock, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_ || (timed_out && queue_.empty())) {
            break;
        }
        {
            // The job, and whatever its task captured, is gone before the lock is taken again:
            // a capture's destructor may submit to this very pool.
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job.run();
        }
        lock.lock();
    }
    --threads_;
    exit_cv_.notify_all();
}

}  // namespace detail

Runtime::Runtime(std::size_t max_blocking, std::chrono::milliseconds keep_alive)
    : blocking_(std::make_unique<detail::ThreadPool>(max_blocking, keep_alive)) {}

Runtime::~Runtime() {
    // The pool refuses new work before it waits: a task still running may hand it more, and gets
    // a cancellation instead of a pool that no longer exists.
    blocking_->stop();
    blocking_->wait_stopped();
}

Runtime& Runtime::shared() {
    // Never destroyed: tasks may still be running while the process ends. The page asks for
    // blocking work every 10 s while it tracks; an idle blocking thread waits a minute before it
    // ends, so that a tracking run keeps its threads instead of starting a new one (a new stack
    // and malloc arena, torn down again) for nearly every sample.
    static Runtime* runtime = new Runtime(kSharedMaxBlocking, kSharedBlockingKeepAlive);
    return *runtime;
}

std::uint64_t Runtime::next_task_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace velmor::util
