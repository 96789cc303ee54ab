#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <zelvar/async/task.h>

namespace async {
namespace detail {

// Completes when the last of its tasks has finished: each finishing task counts itself down.
template <typename R>
class WhenAllState final : public TaskState<std::vector<task<R>>> {
public:
    explicit WhenAllState(std::size_t nb_tasks) : pending_(nb_tasks + 1) {}

    void dependency_finished(std::shared_ptr<TaskStateBase> /*self*/) noexcept override {
        count_down();
    }

    // One count more than the tasks, released once every task is registered, so that the state
    // cannot finish half-way through registration.
    void count_down() noexcept {
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            this->finish();
        }
    }

private:
    std::atomic<std::size_t> pending_;
};

}  // namespace detail

// Returns a task that completes once every task of [begin, end) has completed or failed. Its
// value is the vector of those tasks in range order, moved out of the range (whose handles are
// left empty); failed tasks rethrow on get(). For an empty range the task is already complete.
// Throws std::invalid_argument, moving nothing, when a handle of the range is empty, and
// std::bad_alloc, moving nothing, when its own state cannot be allocated.
template <typename Iterator>
auto when_all(Iterator begin, Iterator end)
    -> task<std::vector<typename std::iterator_traits<Iterator>::value_type>> {
    using Task = typename std::iterator_traits<Iterator>::value_type;
    using R = typename Task::result_type;
    static_assert(std::is_same_v<Task, task<R>>, "when_all takes a range of async::task");

    std::size_t count = 0;
    for (auto it = begin; it != end; ++it, ++count) {
        if (!it->valid()) {
            throw std::invalid_argument{"[when_all] the range holds an empty task handle"};
        }
    }
    // Everything that may fail to allocate comes before the handles move: a caller whose
    // when_all failed still holds every task, and can wait for them.
    auto state = std::make_shared<detail::WhenAllState<R>>(count);
    std::vector<Task> tasks;
    tasks.reserve(count);
    for (auto it = begin; it != end; ++it) {
        tasks.push_back(std::move(*it));
    }

    for (const auto& t : tasks) {
        if (!detail::TaskAccess::state(t)->add_dependent(state)) {
            state->count_down();
        }
    }
    state->emplace_value(std::move(tasks));
    state->count_down();
    return detail::TaskAccess::make<std::vector<Task>>(std::move(state));
}

}  // namespace async
