#include <zelvar/async/threadpool_scheduler.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include <zelvar/async/task_state.h>

namespace async {
namespace {

thread_local threadpool_scheduler* current_pool = nullptr;

constexpr unsigned long max_env_threads = 4096;

}  // namespace

threadpool_scheduler::threadpool_scheduler(std::size_t nb_threads) : nb_threads_(nb_threads) {
    if (nb_threads == 0) {
        throw std::invalid_argument{
            "[threadpool_scheduler::threadpool_scheduler] a pool needs at least one thread"};
    }
    threads_.reserve(nb_threads);
    try {
        for (std::size_t t = 0; t < nb_threads; ++t) {
            threads_.emplace_back([this] { worker_loop(); });
        }
    } catch (...) {
        stop_and_join();
        throw;
    }
}

threadpool_scheduler::~threadpool_scheduler() {
    stop_and_join();
}

void threadpool_scheduler::stop_and_join() noexcept {
    {
        std::lock_guard<std::mutex> lock{mutex_};
        stopping_ = true;
    }
    idle_cv_.notify_all();
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            // Destroyed from one of its own workers (exit() called in a task): that thread never
            // comes back to its loop.
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

threadpool_scheduler* threadpool_scheduler::current() noexcept {
    return current_pool;
}

void threadpool_scheduler::schedule(std::shared_ptr<detail::TaskStateBase> job) {
    std::unique_lock<std::mutex> lock{mutex_};
    if (stopping_) {
        lock.unlock();
        job->run();
        return;
    }
    queue_.push_back(std::move(job));
    const Wake wake = pick_wake();
    lock.unlock();
    notify(wake);
}

threadpool_scheduler::Wake threadpool_scheduler::pick_wake() noexcept {
    // One wake-up in flight at a time: the woken thread passes it on while work remains, which
    // spares a system call per queued job when jobs are short.
    if (nb_waking_ > 0) {
        return Wake::none;
    }
    if (nb_idle_ > 0) {
        ++nb_waking_;
        return Wake::idle;
    }
    // Threads blocked in a wait take work too, which is needed when none is idle.
    if (nb_helping_ > 0) {
        ++nb_waking_;
        return Wake::helper;
    }
    return Wake::none;
}

void threadpool_scheduler::notify(Wake wake) noexcept {
    if (wake == Wake::idle) {
        idle_cv_.notify_one();
    } else if (wake == Wake::helper) {
        helper_cv_.notify_one();
    }
}

void threadpool_scheduler::woken() noexcept {
    if (nb_waking_ > 0) {
        --nb_waking_;
    }
}

void threadpool_scheduler::worker_loop() noexcept {
    current_pool = this;
    std::unique_lock<std::mutex> lock{mutex_};
    for (;;) {
        if (!queue_.empty()) {
            auto job = std::move(queue_.front());
            queue_.pop_front();
            const Wake wake = queue_.empty() ? Wake::none : pick_wake();
            lock.unlock();
            notify(wake);
            job->run();
            // The job may hold the last reference: release it outside the lock.
            job.reset();
            lock.lock();
            continue;
        }
        if (stopping_) {
            break;
        }
        ++nb_idle_;
        idle_cv_.wait(lock);
        --nb_idle_;
        woken();
    }
    current_pool = nullptr;
}

void threadpool_scheduler::help_until(detail::TaskStateBase& state) noexcept {
    if (!state.add_helping_pool(this)) {
        return;
    }
    std::unique_lock<std::mutex> lock{mutex_};
    while (!state.ready()) {
        if (!queue_.empty()) {
            // Newest first: most likely a child of the task that waits here.
            auto job = std::move(queue_.back());
            queue_.pop_back();
            const Wake wake = queue_.empty() ? Wake::none : pick_wake();
            lock.unlock();
            notify(wake);
            job->run();
            job.reset();
            lock.lock();
            continue;
        }
        ++nb_helping_;
        helper_cv_.wait(lock);
        --nb_helping_;
        woken();
    }
    // A wake-up meant for work may have reached this thread as its state became ready: pass it on.
    const Wake wake = queue_.empty() ? Wake::none : pick_wake();
    lock.unlock();
    notify(wake);
    state.sync_with_finish();
}

void threadpool_scheduler::wake_helpers() noexcept {
    {
        // Taking the lock orders this wake-up after a helper's last look at its state.
        std::lock_guard<std::mutex> lock{mutex_};
    }
    helper_cv_.notify_all();
}

threadpool_scheduler& default_threadpool_scheduler() {
    static threadpool_scheduler pool{detail::default_thread_count(
        std::getenv("ZELVAR_NUM_THREADS"), std::thread::hardware_concurrency())};
    return pool;
}

namespace detail {

std::size_t default_thread_count(const char* env_value, unsigned hardware_threads) noexcept {
    const std::size_t fallback = hardware_threads > 0 ? hardware_threads : 1;
    if (env_value == nullptr || *env_value < '0' || *env_value > '9') {
        return fallback;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(env_value, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > max_env_threads) {
        return fallback;
    }
    return value;
}

}  // namespace detail
}  // namespace async
