/*
 * Checks async::when_all over ranges of task handles. It moves every handle out of the range and
 * completes once all of them have finished. Its value is a vector of the finished tasks in range
 * order, with failures kept as stored exceptions for the caller to rethrow. numbered_task makes a
 * predictable mix of successes and failures, and expect_numbered_tasks checks a joined vector
 * against it. Further tests cover empty ranges, ranges past a FixedArray's inline storage, then()
 * continuations, and rejecting an empty handle before anything is moved.
 */
#include <atomic>
#include <cstddef>
#include <exception>
#include <stdexcept>
#include <vector>

#include <absl/container/fixed_array.h>
#include <gtest/gtest.h>

#include <zelvar/async/async.h>

#include "async_test_support.h"

namespace {

using async_test::Gate;
using async_test::TaskFailure;

class WhenAllTest : public ::testing::Test {
protected:
    // Task i returns i, or throws TaskFailure{i} when i is a multiple of 3.
    async::task<int> numbered_task(int i) {
        return async::spawn(pool_, [i] {
            // 0 counts as a multiple of 3, so task 0 fails as well.
            if (i % 3 == 0) {
                throw TaskFailure{i};
            }
            return i;
        });
    }

    async::threadpool_scheduler pool_{2};
};

// Checks a joined vector holding numbered_task(0 .. n - 1) in order.
void expect_numbered_tasks(std::vector<async::task<int>> tasks, int n) {
    ASSERT_EQ(tasks.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& t = tasks[static_cast<std::size_t>(i)];
        // Every joined task must already be finished when the vector is handed over.
        ASSERT_TRUE(t.ready()) << "task " << i;
        if (i % 3 == 0) {
            try {
                t.get();
                // Reached only if get() returned a value for a task that threw.
                ADD_FAILURE() << "task " << i << " should have failed";
            } catch (const TaskFailure& failure) {
                EXPECT_EQ(failure.tag(), i);
            }
        } else {
            EXPECT_EQ(t.get(), i);
        }
    }
}

TEST_F(WhenAllTest, ValueHoldsEveryTaskInRangeOrderFailuresIncluded) {
    constexpr int n = 10;
    std::vector<async::task<int>> tasks;
    for (int i = 0; i < n; ++i) {
        tasks.push_back(numbered_task(i));
    }
    // when_all moves the handles out, leaving each element of the range empty.
    auto all = async::when_all(tasks.begin(), tasks.end());
    for (const auto& t : tasks) {
        EXPECT_FALSE(t.valid());
    }
    expect_numbered_tasks(all.get(), n);
}

TEST_F(WhenAllTest, TakesFixedArraysBeyondTheirInlineStorage) {
    constexpr int n = 40;
    // Forty elements exceed the 32 held inline, so the array stores them outside the object.
    // when_all must still walk them through plain iterators.
    absl::FixedArray<async::task<int>, 32> tasks(n);
    for (int i = 0; i < n; ++i) {
        tasks[static_cast<std::size_t>(i)] = numbered_task(i);
    }
    auto all = async::when_all(tasks.begin(), tasks.end());
    // The last element, beyond the inline part, was emptied too.
    EXPECT_FALSE(tasks[n - 1].valid());
    expect_numbered_tasks(all.get(), n);
}

TEST_F(WhenAllTest, EmptyRangeIsCompleteAtOnce) {
    absl::FixedArray<async::task<double>, 32> none(0);
    auto all = async::when_all(none.begin(), none.end());
    // With nothing to wait for, the joined task is ready without any work having run.
    EXPECT_TRUE(all.ready());
    EXPECT_TRUE(all.get().empty());

    // Its continuation still runs.
    std::vector<async::task<int>> empty;
    auto size = async::when_all(empty.begin(), empty.end())
                    .then(pool_, [](async::task<std::vector<async::task<int>>> t) {
                        return t.get().size();
                    });
    EXPECT_EQ(size.get(), 0U);
}

TEST_F(WhenAllTest, CompletesOnlyOnceTheLastTaskHasFinished) {
    Gate gate;
    std::vector<async::task<int>> tasks;
    tasks.push_back(numbered_task(1));
    tasks.push_back(async::spawn(pool_, [&gate] {
        gate.wait();
        return 99;
    }));
    tasks.push_back(numbered_task(3));
    auto all = async::when_all(tasks.begin(), tasks.end());
    // Clearing the vector drops only empty handles; the joined task holds the work.
    tasks.clear();

    std::atomic<bool> continued{false};
    auto after = all.then(pool_, [&continued](async::task<std::vector<async::task<int>>> t) {
        continued = true;
        // Element 1 is the gated task that returns 99.
        return t.get()[1].get();
    });
    // The gated task cannot have finished, so neither can anything joined on it.
    EXPECT_FALSE(after.ready());
    EXPECT_FALSE(continued);
    gate.open();
    EXPECT_EQ(after.get(), 99);
    EXPECT_TRUE(continued);
}

TEST_F(WhenAllTest, ContinuationRunsAfterEveryTask) {
    constexpr int n = 64;
    std::atomic<int> finished{0};
    std::vector<async::task<void>> tasks;
    for (int i = 0; i < n; ++i) {
        tasks.push_back(async::spawn(pool_, [&finished] { finished.fetch_add(1); }));
    }
    auto seen = async::when_all(tasks.begin(), tasks.end())
                    .then(pool_, [&finished](async::task<std::vector<async::task<void>>> t) {
                        // The counter is read first, so the result is 64 only if every task had
                        // finished before the continuation started.
                        const int count_at_start = finished.load();
                        for (auto& each : t.get()) {
                            // -1 would reveal a joined task that was not yet finished.
                            if (!each.ready()) {
                                return -1;
                            }
                            each.get();
                        }
                        return count_at_start;
                    });
    EXPECT_EQ(seen.get(), n);
}

TEST_F(WhenAllTest, ContinuationRethrowsTheFirstFailureInRangeOrder) {
    // Task 2 fails late and task 4 early: range order decides, not time.
    Gate late;
    std::exception_ptr second_failure;
    std::vector<async::task<int>> tasks;
    for (int i = 0; i < 6; ++i) {
        // Task 2 waits for the gate and then throws, task 4 throws at once, and the rest return
        // their index.
        tasks.push_back(async::spawn(pool_, [i, &late, &second_failure] {
            if (i == 2) {
                late.wait();
                try {
                    throw TaskFailure{2};
                } catch (...) {
                    second_failure = std::current_exception();
                    throw;
                }
            }
            if (i == 4) {
                throw TaskFailure{4};
            }
            return i;
        }));
    }
    std::atomic<int> taken{0};
    auto joined = async::when_all(tasks.begin(), tasks.end())
                      .then(pool_, [&taken](async::task<std::vector<async::task<int>>> t) {
                          for (auto& each : t.get()) {
                              // The loop stops at the first rethrow. Only tasks 0 and 1 are added,
                              // and task 4's earlier failure is never reached.
                              taken += each.get();
                          }
                      });
    // The gate opens only after the chain is built, so task 4 has the chance to fail first in
    // time.
    late.open();
    try {
        joined.get();
        FAIL() << "the failure was lost";
    } catch (const TaskFailure& failure) {
        EXPECT_EQ(failure.tag(), 2);
        EXPECT_EQ(std::current_exception(), second_failure);
    }
    EXPECT_EQ(taken, 0 + 1);
}

TEST_F(WhenAllTest, RejectsAnEmptyHandleWithoutTouchingTheRange) {
    std::vector<async::task<int>> tasks;
    tasks.push_back(numbered_task(1));
    // The second element is a default-constructed, empty handle.
    tasks.emplace_back();
    EXPECT_THROW(async::when_all(tasks.begin(), tasks.end()), std::invalid_argument);
    // when_all threw before moving any handle, so the valid first task is still in the range and
    // can be read.
    ASSERT_TRUE(tasks[0].valid());
    EXPECT_EQ(tasks[0].get(), 1);
}

}  // namespace
