#pragma once
// The asynchronous run time: a pool for blocking work that grows on demand and lets idle threads
// go (commands run on the event loop or here; nothing else needs threads of its own). A task that
// throws or is cancelled hands its joiner a join-error text naming the task's number:
// "task 7 was cancelled",
// "task 7 failed with message \"...\"" or "task 7 failed". A task that returns a failure of the
// kind ErrorKind::Aborted fails the same way, with the failure's text as the message.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "util/result.hpp"

namespace velmor::util {

std::string join_error_failed(std::uint64_t task_id, const std::exception_ptr& failure);
// The join-error text of a task that gave up with a message: a throw, or a returned failure of
// the kind ErrorKind::Aborted.
std::string join_error_failed(std::uint64_t task_id, std::string_view message);
std::string join_error_cancelled(std::uint64_t task_id);

namespace detail {

template <typename R>
struct JoinState {
    std::mutex mutex;
    std::condition_variable done_cv;
    std::optional<Result<R>> outcome;
    bool finished = false;
    bool started = false;
    bool cancel_requested = false;
    std::uint64_t id = 0;
    // Set before the task is queued and never changed: takes the outcome instead of a joiner.
    std::function<void(Result<R>)> then;

    void finish(Result<R> result) {
        {
            std::lock_guard lock(mutex);
            if (finished) {
                return;
            }
            finished = true;
            if (!then) {
                outcome.emplace(std::move(result));
            }
        }
        if (then) {
            then(std::move(result));
            return;
        }
        done_cv.notify_all();
    }
};

template <typename T>
struct Unwrapped {
    using type = T;
};
template <typename T>
struct Unwrapped<Result<T>> {
    using type = T;
};

// A queue of jobs served by threads that start when a job finds no thread idle (up to
// `max_threads`) and end after `keep_alive` without work.
class ThreadPool {
  public:
    ThreadPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Jobs left in the queue at shutdown get `cancel` called instead of `run`.
    struct Job {
        std::function<void()> run;
        std::function<void()> cancel;
    };
    void submit(Job job);
    // Refuses new jobs and cancels the queued ones; returns at once.
    void stop();
    // Waits for the running jobs after stop().
    void wait_stopped();

  private:
    void thread_main();

    std::size_t max_;
    std::chrono::milliseconds keep_alive_;
    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable exit_cv_;
    std::deque<Job> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace detail

// Handle of one task; dropping it does not cancel the task.
template <typename R>
class JoinHandle {
  public:
    explicit JoinHandle(std::shared_ptr<detail::JoinState<R>> state) : state_(std::move(state)) {}

    std::uint64_t id() const { return state_->id; }

    // Cancels the task if it has not started; a started task runs to its end.
    void cancel() {
        bool finish_now = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->cancel_requested = true;
            finish_now = !state_->started;
        }
        if (finish_now) {
            state_->finish(err(join_error_cancelled(state_->id)));
        }
    }

    // Waits for the task; its value, or the join-error text.
    Result<R> join() {
        std::unique_lock lock(state_->mutex);
        state_->done_cv.wait(lock, [&] { return state_->outcome.has_value(); });
        return *state_->outcome;
    }

  private:
    std::shared_ptr<detail::JoinState<R>> state_;
};

class Runtime {
  public:
    // The shared run time's blocking pool: its largest size and how long an idle thread waits.
    static constexpr std::size_t kSharedMaxBlocking = 512;
    static constexpr std::chrono::milliseconds kSharedBlockingKeepAlive = std::chrono::minutes(1);

    // The blocking pool grows up to `max_blocking` threads; an idle one ends after `keep_alive`.
    explicit Runtime(std::size_t max_blocking = 512,
                     std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    ~Runtime();  // cancels what has not started, waits for what runs
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The process-wide run time, created on first use and kept until the process ends.
    static Runtime& shared();

    // Runs `fn` on the blocking pool; use it for calls that wait on the operating system.
    template <typename F>
    auto spawn_blocking(F fn) {
        return submit<F>(*blocking_, std::move(fn));
    }

    // Runs `fn` on the blocking pool and hands `done` its outcome on the thread that finishes
    // it, so that no thread waits in between: what `fn` returns (a Result as it is), or
    // `failure_prefix` followed by the join-error text when `fn` throws or is cancelled.
    // `done` must not throw.
    template <typename F, typename Done>
    void spawn_blocking_then(F fn, std::string failure_prefix, Done done) {
        using R = TaskResult<F>;
        (void)submit<F>(
            *blocking_, std::move(fn),
            [prefix = std::move(failure_prefix), done = std::move(done)](Result<R> joined) mutable {
                done(unwrap_join(std::move(joined), prefix));
            });
    }

    // Runs `fn` on the blocking pool and waits for it: the outcome as `spawn_blocking_then`
    // hands it over.
    template <typename F>
    auto run_blocking(F fn, std::string_view failure_prefix = {}) {
        return unwrap_join(spawn_blocking(std::move(fn)).join(), failure_prefix);
    }

    // A task's outcome without the join layer: the failure as `prefix` + its join-error text, a
    // Result the task returned as it is.
    template <typename R>
    static Result<typename detail::Unwrapped<R>::type> unwrap_join(Result<R> joined,
                                                                   std::string_view prefix) {
        if (!joined.ok()) {
            Error failure = std::move(joined).failure();
            failure.text.insert(0, prefix);
            return failure;
        }
        return std::move(joined).value();
    }

  private:
    template <typename F>
    using TaskResult = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Unit,
                                          std::invoke_result_t<F&>>;

    template <typename F>
    auto submit(detail::ThreadPool& pool, F fn,
                std::function<void(Result<TaskResult<F>>)> then = {}) {
        using R0 = std::invoke_result_t<F&>;
        using R = TaskResult<F>;
        auto state = std::make_shared<detail::JoinState<R>>();
        state->id = next_task_id();
        state->then = std::move(then);
        detail::ThreadPool::Job job;
        job.run = [state, fn = std::make_shared<F>(std::move(fn))]() mutable {
            {
                std::lock_guard lock(state->mutex);
                if (state->cancel_requested) {
                    return;  // already finished as cancelled
                }
                state->started = true;
            }
            try {
                if constexpr (std::is_void_v<R0>) {
                    (*fn)();
                    state->finish(Unit{});
                } else {
                    R value = (*fn)();
                    if constexpr (is_result_v<R>) {
                        if (!value.ok() && value.error_kind() == ErrorKind::Aborted) {
                            state->finish(err(join_error_failed(state->id, value.error())));
                            return;
                        }
                    }
                    state->finish(Result<R>(std::move(value)));
                }
            } catch (...) {
                state->finish(err(join_error_failed(state->id, std::current_exception())));
            }
        };
        job.cancel = [state] { state->finish(err(join_error_cancelled(state->id))); };
        pool.submit(std::move(job));
        return JoinHandle<R>(state);
    }

    static std::uint64_t next_task_id();

    std::unique_ptr<detail::ThreadPool> blocking_;
};

}  // namespace velmor::util
