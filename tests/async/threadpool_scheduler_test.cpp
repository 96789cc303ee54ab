/*
 * Exercises threadpool_scheduler: nested get() calls inside pool tasks, true concurrency up to the
 * thread count, and waking a worker that waits inside get(). It also covers many outside threads
 * submitting at once, running queued work on destruction, and the rule
 * detail::default_thread_count follows. The recursive helpers build trees of tasks in which inner
 * tasks block on their children. On a one-thread pool they can finish only if a worker waiting in
 * get() still lets queued tasks run.
 */
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/async/async.h>

#include "async_test_support.h"

namespace {

using async_test::Gate;
using async_test::Rendezvous;
using async_test::Watchdog;

// Counts the leaves of a tree of tasks in which every inner task waits on its children.
long fan_out(async::threadpool_scheduler& pool, int depth) {
    if (depth == 0) {
        return 1;
    }
    std::vector<async::task<long>> children;
    // Three children per level, so depth 6 yields 3^6 = 729 leaves.
    for (int c = 0; c < 3; ++c) {
        children.push_back(async::spawn(pool, [&pool, depth] { return fan_out(pool, depth - 1); }));
    }
    long leaves = 0;
    for (auto& child : children) {
        // This get() runs on a pool worker while the children may still be queued behind it.
        leaves += child.get();
    }
    return leaves;
}

// The same shape through when_all, continuations and parallel_invoke.
long fan_out_joined(async::threadpool_scheduler& pool, int depth) {
    if (depth == 0) {
        return 1;
    }
    long left = 0;
    long right = 0;
    // Each level splits into two branches. One recurses directly; the other spawns one child and
    // joins it through when_all and then(). Depth 8 therefore yields 2^8 = 256 leaves.
    async::parallel_invoke(
        pool, [&] { left = fan_out_joined(pool, depth - 1); },
        [&] {
            std::vector<async::task<long>> children;
            children.push_back(
                async::spawn(pool, [&pool, depth] { return fan_out_joined(pool, depth - 1); }));
            right = async::when_all(children.begin(), children.end())
                        .then(pool,
                              [](async::task<std::vector<async::task<long>>> all) {
                                  // when_all's value is the vector of finished tasks, and [0] is
                                  // the only child.
                                  return all.get()[0].get();
                              })
                        .get();
        });
    return left + right;
}

class NestedWaitTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NestedWaitTest, RecursiveFanOutsFinishOnASmallPool) {
    // With one thread, the only worker waits on children that are still queued. These counts are
    // reached only if that wait lets the queued tasks run.
    async::threadpool_scheduler pool{GetParam()};
    Watchdog watchdog{"nested waits"};
    EXPECT_EQ(async::spawn(pool, [&pool] { return fan_out(pool, 6); }).get(), 729);
    EXPECT_EQ(async::spawn(pool, [&pool] { return fan_out_joined(pool, 8); }).get(), 256);
}

// Runs the nested-wait test with pools of one, two and three threads.
INSTANTIATE_TEST_SUITE_P(PoolSizes, NestedWaitTest, ::testing::Values(1, 2, 3));

TEST(ThreadpoolSchedulerTest, RunsAsManyTasksAtOnceAsItHasThreads) {
    for (const std::size_t nb_threads : {1, 2, 5}) {
        async::threadpool_scheduler pool{nb_threads};
        EXPECT_EQ(pool.num_threads(), nb_threads);
        // Let every worker fall asleep first, so that each must be woken for the work.
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        // Each task meets the others at the rendezvous. Every result is expected true only when
        // all nb_threads tasks were running at the same time, one per worker.
        Rendezvous all_there{nb_threads};
        std::vector<async::task<bool>> tasks;
        for (std::size_t t = 0; t < nb_threads; ++t) {
            tasks.push_back(
                async::spawn(pool, [&all_there] { return all_there.arrive_and_wait(); }));
        }
        for (auto& t : tasks) {
            EXPECT_TRUE(t.get()) << nb_threads << " tasks did not run at once";
        }
    }
    // A pool of zero threads is rejected at construction.
    EXPECT_THROW(async::threadpool_scheduler{0}, std::invalid_argument);
}

TEST(ThreadpoolSchedulerTest, WaitingWorkerWakesWhenItsTaskFinishesElsewhere) {
    // The waiting worker finds the queue empty (its child runs on the other worker) and must be
    // woken by the child's completion.
    async::threadpool_scheduler pool{2};
    Watchdog watchdog{"waiting worker wake-up"};
    Gate child_started;
    Gate release_child;
    auto parent = async::spawn(pool, [&] {
        auto child = async::spawn(pool, [&] {
            child_started.open();
            release_child.wait();
            return 4;
        });
        // The parent waits until the child is running on the other worker, so when the parent
        // calls get() nothing is queued for it to run.
        child_started.wait();
        return child.get() + 1;
    });
    child_started.wait();
    // The pause lets the parent's worker settle into its wait before the child is released.
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    release_child.open();
    EXPECT_EQ(parent.get(), 5);
}

TEST(ThreadpoolSchedulerTest, WaitingWorkerRunsWorkQueuedLaterFromOutside) {
    // The only worker waits on a continuation that another pool queues only after the wait has
    // begun: the worker itself must be woken to run it.
    async::threadpool_scheduler pool{1};
    async::threadpool_scheduler other{1};
    Watchdog watchdog{"work queued for a waiting worker"};
    Gate release;
    // The first stage runs on other, so pool's only worker has nothing to run until release opens.
    // then() queues the continuation on pool only after that stage finishes.
    auto continuation = async::spawn(other, [&release] {
                            release.wait();
                            return 1;
                        }).then(pool, [](async::task<int> t) { return t.get() + 1; });
    Gate waiting;
    auto outer = async::spawn(pool, [&] {
        waiting.open();
        // pool's only worker blocks here on a continuation that must itself run on pool. The chain
        // gives 1 from other, plus 1 in the continuation, plus 1 here, which is 3.
        return continuation.get() + 1;
    });
    waiting.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    release.open();
    EXPECT_EQ(outer.get(), 3);
}

TEST(ThreadpoolSchedulerTest, ManyClientThreadsShareOnePool) {
    async::threadpool_scheduler pool{2};
    Watchdog watchdog{"many clients"};
    constexpr int nb_clients = 4;
    constexpr int nb_tasks = 200;
    std::vector<long> sums(nb_clients, 0);
    std::vector<std::thread> clients;
    for (int c = 0; c < nb_clients; ++c) {
        // Four outside threads submit 200 tasks each and join them through when_all, all
        // contending for the same two workers.
        clients.emplace_back([&pool, &sums, c] {
            std::vector<async::task<long>> tasks;
            for (int i = 0; i < nb_tasks; ++i) {
                tasks.push_back(async::spawn(pool, [i] { return static_cast<long>(i); }));
            }
            sums[static_cast<std::size_t>(c)] =
                async::when_all(tasks.begin(), tasks.end())
                    .then(pool,
                          [](async::task<std::vector<async::task<long>>> all) {
                              long sum = 0;
                              for (auto& t : all.get()) {
                                  sum += t.get();
                              }
                              return sum;
                          })
                    .get();
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    for (const long sum : sums) {
        // Each client sums 0 to 199, which is 199 * 200 / 2 = 19900.
        EXPECT_EQ(sum, nb_tasks * (nb_tasks - 1) / 2);
    }
}

TEST(ThreadpoolSchedulerTest, DestructionRunsTheWorkStillQueued) {
    std::atomic<int> ran{0};
    Gate gate;
    auto pool = std::make_unique<async::threadpool_scheduler>(1);
    // The single worker is held on this first task, so the twenty counters below stay queued.
    // Their handles are discarded at once.
    async::spawn(*pool, [&gate] { gate.wait(); });
    for (int i = 0; i < 20; ++i) {
        async::spawn(*pool, [&ran] { ran.fetch_add(1); });
    }
    gate.open();
    // ran is read right after the reset, so destroying the pool must run all twenty queued tasks
    // before it returns.
    pool.reset();
    EXPECT_EQ(ran, 20);
}

// One input of default_thread_count: the environment text (null when unset), the hardware count,
// and the count expected.
struct ThreadCountCase {
    const char* value;
    unsigned hardware;
    std::size_t expected;
};

TEST(DefaultThreadCountTest, TakesAPositiveCountFromTheEnvironmentOrTheHardware) {
    // The cases expect a value to be taken only when it is plain decimal digits from 1 to 4096.
    // "4097", "0", signs, spaces, trailing text, empty text and an overflowing number fall back to
    // the hardware count. A hardware count of 0 falls back to 1, as in {nullptr, 0, 1}, while a
    // valid value such as "6" is still used.
    const ThreadCountCase cases[] = {
        {nullptr, 8, 8},
        {"3", 8, 3},
        {"1", 8, 1},
        {"4096", 8, 4096},
        {"4097", 8, 8},
        {"0", 8, 8},
        {"-2", 8, 8},
        {"+2", 8, 8},
        {" 2", 8, 8},
        {"2x", 8, 8},
        {"", 8, 8},
        {"abc", 8, 8},
        {"99999999999999999999", 8, 8},
        {nullptr, 0, 1},
        {"0", 0, 1},
        {"6", 0, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(async::detail::default_thread_count(c.value, c.hardware), c.expected)
            << "value '" << (c.value ? c.value : "(unset)") << "', hardware " << c.hardware;
    }
}

}  // namespace
