#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <zelvar/async/async_export.h>

namespace async {

class threadpool_scheduler;

namespace detail {

// Shared state of one task: completion flag, stored exception and the states waiting for it.
// Task handles, the pool queue and dependent states share ownership, so a handle may be dropped
// at any time.
class ZELVAR_ASYNC_API TaskStateBase {
public:
    TaskStateBase() = default;
    TaskStateBase(const TaskStateBase&) = delete;
    TaskStateBase& operator=(const TaskStateBase&) = delete;
    virtual ~TaskStateBase();

    // Body of a state that is queued on a pool. Must record its outcome and call finish().
    virtual void run() noexcept;

    // Called once for every registered dependency when it has finished; `self` is the owning
    // pointer that was registered.
    virtual void dependency_finished(std::shared_ptr<TaskStateBase> self) noexcept;

    bool ready() const noexcept { return ready_.load(std::memory_order_acquire); }

    // Returns once the state is ready. A pool thread runs queued work meanwhile.
    void wait() noexcept;

    // Registers `next` to be told through dependency_finished() when this state finishes.
    // Returns false, registering nothing, when it has already finished.
    bool add_dependent(std::shared_ptr<TaskStateBase> next);

    // Records the failure of the body; called before finish().
    void fail(std::exception_ptr exception) noexcept { exception_ = std::move(exception); }

protected:
    // Rethrows the stored exception, handing it over to the caller (the state keeps no reference,
    // so the exception object is released on the thread that took it).
    void rethrow_if_failed() {
        if (exception_) {
            std::rethrow_exception(std::exchange(exception_, nullptr));
        }
    }

    // Publishes the outcome, wakes every waiter and notifies the dependents.
    void finish() noexcept;

private:
    friend class async::threadpool_scheduler;

    // Remembers a pool whose thread sleeps in wait(); false when already finished.
    bool add_helping_pool(threadpool_scheduler* pool);
    // Returns once finish() no longer touches the registered pools.
    void sync_with_finish() noexcept;

    std::mutex mutex_;
    std::condition_variable ready_cv_;
    std::atomic<bool> ready_{false};
    unsigned nb_blocked_{0};
    std::exception_ptr exception_;
    absl::InlinedVector<std::shared_ptr<TaskStateBase>, 1> dependents_;
    std::vector<threadpool_scheduler*> helping_pools_;
};

// Adds the result storage. Written before finish(), read only once ready.
template <typename R>
class TaskState : public TaskStateBase {
public:
    template <typename... Args>
    void emplace_value(Args&&... args) {
        value_.emplace(std::forward<Args>(args)...);
    }

    R take() {
        rethrow_if_failed();
        R result{std::move(*value_)};
        value_.reset();
        return result;
    }

private:
    std::optional<R> value_;
};

template <>
class TaskState<void> : public TaskStateBase {
public:
    void take() { rethrow_if_failed(); }
};

}  // namespace detail
}  // namespace async
