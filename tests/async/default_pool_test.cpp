#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/async/async.h>

#include "async_test_support.h"

namespace {

using async_test::Rendezvous;

std::atomic<bool> finished{false};

TEST(DefaultPoolTest, SizedByTheEnvironmentAndJoinedAtExit) {
    // Registered before the pool starts, so it runs after the pool has been destroyed at exit.
    ASSERT_EQ(std::atexit([] {
                  if (!finished) {
                      std::_Exit(3);
                  }
              }),
              0);
    // Nothing in this program has used the default pool yet.
    ASSERT_EQ(setenv("ZELVAR_NUM_THREADS", "3", 1), 0);
    async::threadpool_scheduler& pool = async::default_threadpool_scheduler();
    EXPECT_EQ(&pool, &async::default_threadpool_scheduler());
    EXPECT_EQ(pool.num_threads(), 3U);
    // Read once: later changes do not matter.
    ASSERT_EQ(setenv("ZELVAR_NUM_THREADS", "5", 1), 0);
    EXPECT_EQ(async::default_threadpool_scheduler().num_threads(), 3U);

    Rendezvous all_there{3};
    std::vector<async::task<bool>> tasks;
    for (int t = 0; t < 3; ++t) {
        tasks.push_back(async::spawn(pool, [&all_there] { return all_there.arrive_and_wait(); }));
    }
    for (auto& t : tasks) {
        EXPECT_TRUE(t.get());
    }

    // Left running on purpose: the program must still end, the pool finishing it at exit.
    async::spawn(pool, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        finished = true;
    });
}

}  // namespace
