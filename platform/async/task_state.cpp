#include <zelvar/async/task_state.h>

#include <zelvar/async/threadpool_scheduler.h>

namespace async {
namespace detail {

TaskStateBase::~TaskStateBase() = default;

void TaskStateBase::run() noexcept {}

void TaskStateBase::dependency_finished(std::shared_ptr<TaskStateBase> /*self*/) noexcept {}

void TaskStateBase::wait() noexcept {
    if (ready()) {
        return;
    }
    // A worker must keep its pool going: the task it waits for may sit behind it in the queue.
    if (threadpool_scheduler* pool = threadpool_scheduler::current()) {
        pool->help_until(*this);
        return;
    }
    std::unique_lock<std::mutex> lock{mutex_};
    ++nb_blocked_;
    ready_cv_.wait(lock, [this] { return ready_.load(std::memory_order_relaxed); });
    --nb_blocked_;
}

bool TaskStateBase::add_dependent(std::shared_ptr<TaskStateBase> next) {
    std::lock_guard<std::mutex> lock{mutex_};
    if (ready_.load(std::memory_order_relaxed)) {
        return false;
    }
    dependents_.push_back(std::move(next));
    return true;
}

bool TaskStateBase::add_helping_pool(threadpool_scheduler* pool) {
    std::lock_guard<std::mutex> lock{mutex_};
    if (ready_.load(std::memory_order_relaxed)) {
        return false;
    }
    helping_pools_.push_back(pool);
    return true;
}

void TaskStateBase::sync_with_finish() noexcept {
    std::lock_guard<std::mutex> lock{mutex_};
}

void TaskStateBase::finish() noexcept {
    decltype(dependents_) dependents;
    {
        // The pools are woken under the state's lock: a helper that saw the state ready takes
        // this lock before leaving (sync_with_finish), so its pool cannot be gone meanwhile.
        std::lock_guard<std::mutex> lock{mutex_};
        ready_.store(true, std::memory_order_release);
        dependents.swap(dependents_);
        for (threadpool_scheduler* pool : helping_pools_) {
            pool->wake_helpers();
        }
        helping_pools_.clear();
        if (nb_blocked_ > 0) {
            ready_cv_.notify_all();
        }
    }
    for (auto& dependent : dependents) {
        TaskStateBase* target = dependent.get();
        target->dependency_finished(std::move(dependent));
    }
}

}  // namespace detail
}  // namespace async
