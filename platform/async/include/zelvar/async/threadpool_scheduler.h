#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <zelvar/async/async_export.h>

namespace async {

namespace detail {
class TaskStateBase;
}  // namespace detail

// A fixed set of worker threads fed from one shared queue. Threads start with the pool and are
// joined when it is destroyed, after the queue has been drained.
class ZELVAR_ASYNC_API threadpool_scheduler {
public:
    // Throws std::invalid_argument when nb_threads is 0.
    explicit threadpool_scheduler(std::size_t nb_threads);
    ~threadpool_scheduler();
    threadpool_scheduler(const threadpool_scheduler&) = delete;
    threadpool_scheduler& operator=(const threadpool_scheduler&) = delete;

    std::size_t num_threads() const noexcept { return nb_threads_; }

    // Queues a state whose run() will be called on a worker. Once the pool is shutting down the
    // state runs at once on the calling thread instead, so nothing is left behind.
    void schedule(std::shared_ptr<detail::TaskStateBase> job);

    // The pool whose worker is the calling thread, or nullptr.
    static threadpool_scheduler* current() noexcept;

private:
    friend class detail::TaskStateBase;

    enum class Wake { none, idle, helper };

    void worker_loop() noexcept;
    // Under the lock, with work queued: which sleeping thread to wake, if any.
    Wake pick_wake() noexcept;
    void notify(Wake wake) noexcept;
    // Under the lock, after a thread wakes up.
    void woken() noexcept;
    // Runs queued jobs on the calling worker until `state` is ready; sleeps when there is none.
    void help_until(detail::TaskStateBase& state) noexcept;
    // Wakes workers sleeping in help_until() so that they look at their state again.
    void wake_helpers() noexcept;
    void stop_and_join() noexcept;

    std::size_t nb_threads_;
    std::mutex mutex_;
    std::condition_variable idle_cv_;
    std::condition_variable helper_cv_;
    std::deque<std::shared_ptr<detail::TaskStateBase>> queue_;
    std::size_t nb_idle_{0};
    std::size_t nb_helping_{0};
    std::size_t nb_waking_{0};
    bool stopping_{false};
    std::vector<std::thread> threads_;
};

// The process-wide pool, started on first use with one thread per hardware thread, or with the
// positive count given by the environment variable ZELVAR_NUM_THREADS (read once, at start).
// Its threads are joined at process exit.
ZELVAR_ASYNC_API threadpool_scheduler& default_threadpool_scheduler();

namespace detail {

// Thread count for the default pool: `env_value` when it is a positive decimal integer of at most
// 4096, otherwise `hardware_threads`, and at least 1.
ZELVAR_ASYNC_API std::size_t default_thread_count(const char* env_value,
                                                  unsigned hardware_threads) noexcept;

}  // namespace detail
}  // namespace async
