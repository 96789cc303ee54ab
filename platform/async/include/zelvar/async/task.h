#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <zelvar/async/task_state.h>

namespace async {

template <typename R>
class task;

namespace detail {

struct TaskAccess {
    template <typename R>
    static const std::shared_ptr<TaskState<R>>& state(const task<R>& t) noexcept {
        return t.state_;
    }
    template <typename R>
    static task<R> make(std::shared_ptr<TaskState<R>> state) noexcept {
        return task<R>{std::move(state)};
    }
};

template <typename R, typename Invoke>
void store_outcome(TaskState<R>& state, Invoke&& invoke) noexcept {
    try {
        if constexpr (std::is_void_v<R>) {
            std::forward<Invoke>(invoke)();
        } else {
            state.emplace_value(std::forward<Invoke>(invoke)());
        }
    } catch (...) {
        state.fail(std::current_exception());
    }
}

// Runs a spawned function once on a pool.
template <typename R, typename F>
class SpawnedState final : public TaskState<R> {
public:
    template <typename G>
    explicit SpawnedState(G&& func) : func_(std::in_place, std::forward<G>(func)) {}

    void run() noexcept override {
        store_outcome(*this, [this]() -> decltype(auto) { return std::invoke(std::move(*func_)); });
        // The function and its captures go before completion is published, so a waiter knows
        // the pool holds nothing of them any more.
        func_.reset();
        this->finish();
    }

private:
    std::optional<F> func_;
};

// Runs `func` on `scheduler` with the finished parent task.
template <typename R, typename Parent, typename F, typename Scheduler>
class ContinuationState final : public TaskState<R> {
public:
    template <typename G>
    ContinuationState(Scheduler& scheduler, std::shared_ptr<TaskState<Parent>> parent, G&& func)
        : scheduler_(scheduler),
          parent_(std::move(parent)),
          func_(std::in_place, std::forward<G>(func)) {}

    void dependency_finished(std::shared_ptr<TaskStateBase> self) noexcept override {
        try {
            scheduler_.schedule(self);
        } catch (...) {
            // Could not queue it: run it here rather than never.
            run();
        }
    }

    void run() noexcept override {
        store_outcome(*this, [this]() -> decltype(auto) {
            return std::invoke(std::move(*func_), TaskAccess::make(std::move(parent_)));
        });
        parent_.reset();
        func_.reset();
        this->finish();
    }

private:
    Scheduler& scheduler_;
    std::shared_ptr<TaskState<Parent>> parent_;
    std::optional<F> func_;
};

}  // namespace detail

// Move-only handle on the outcome of a function run on a scheduler: a value of type R or an
// exception. A default-constructed task is empty (valid() is false). Dropping a handle before
// the task has finished is safe: the task still runs.
template <typename R>
class task {
public:
    using result_type = R;

    task() noexcept = default;
    task(task&&) noexcept = default;
    task& operator=(task&&) noexcept = default;
    task(const task&) = delete;
    task& operator=(const task&) = delete;
    ~task() = default;

    bool valid() const noexcept { return state_ != nullptr; }

    // True once the task has completed or failed; false for an empty handle.
    bool ready() const noexcept { return state_ && state_->ready(); }

    // Waits until the task has completed or failed, without rethrowing. On a pool thread,
    // queued tasks run meanwhile.
    void wait() const {
        check("[task::wait] ");
        state_->wait();
    }

    // Waits, then moves the value out or rethrows the stored exception (the very object that
    // was thrown). Either way the handle is left empty: a task hands out its outcome once.
    R get() {
        check("[task::get] ");
        auto state = std::move(state_);
        state->wait();
        return state->take();
    }

    // Runs `func(task<R>)` on `scheduler` once this task has completed or failed, and returns
    // the task of its result. The handle is moved into the continuation and left empty.
    template <typename Scheduler, typename F>
    auto then(Scheduler& scheduler, F&& func)
        -> task<std::decay_t<std::invoke_result_t<std::decay_t<F>&&, task<R>&&>>> {
        using Result = std::decay_t<std::invoke_result_t<std::decay_t<F>&&, task<R>&&>>;
        using State = detail::ContinuationState<Result, R, std::decay_t<F>, Scheduler>;
        check("[task::then] ");
        auto parent = state_;
        auto next = std::make_shared<State>(scheduler, std::move(state_), std::forward<F>(func));
        if (!parent->add_dependent(next)) {
            scheduler.schedule(next);
        }
        return detail::TaskAccess::make<Result>(std::move(next));
    }

private:
    friend struct detail::TaskAccess;

    explicit task(std::shared_ptr<detail::TaskState<R>> state) noexcept
        : state_(std::move(state)) {}

    void check(const char* operation) const {
        if (!state_) {
            throw std::logic_error(std::string{operation} + "the task handle is empty");
        }
    }

    std::shared_ptr<detail::TaskState<R>> state_;
};

// Runs `func()` on `scheduler` and returns the task of its (decayed) result.
template <typename Scheduler, typename F>
auto spawn(Scheduler& scheduler, F&& func)
    -> task<std::decay_t<std::invoke_result_t<std::decay_t<F>&&>>> {
    using Result = std::decay_t<std::invoke_result_t<std::decay_t<F>&&>>;
    auto state =
        std::make_shared<detail::SpawnedState<Result, std::decay_t<F>>>(std::forward<F>(func));
    scheduler.schedule(state);
    return detail::TaskAccess::make<Result>(std::move(state));
}

}  // namespace async
