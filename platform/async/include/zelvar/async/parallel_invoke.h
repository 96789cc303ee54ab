#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include <zelvar/async/task.h>

namespace async {

// Runs `second` as a task on `scheduler` and `first` on the calling thread, then joins. When
// `first` throws, its exception leaves only after `second` has ended, and an exception of
// `second` is dropped; otherwise an exception of `second` is rethrown (the same object). Before
// returning or throwing, `second` has been destroyed with its captures, so it may refer to the
// caller's frame.
template <typename Scheduler, typename F1, typename F2>
void parallel_invoke(Scheduler& scheduler, F1&& first, F2&& second) {
    auto other = spawn(scheduler, std::forward<F2>(second));
    try {
        std::forward<F1>(first)();
    } catch (...) {
        other.wait();
        throw;
    }
    other.get();
}

}  // namespace async
