/*
 * Tests async::parallel_invoke on a two-thread pool. The first function must run on the calling
 * thread and the second on the pool. The call must not return or throw before the second function
 * has ended and the pool has destroyed its copy. The parameter cases vary which function throws,
 * and they require the caller to catch the very object that was thrown, with the first function
 * winning when both throw. A nested case calls parallel_invoke inside the only worker of a
 * one-thread pool, under a watchdog.
 */
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <ostream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <zelvar/async/async.h>

#include "async_test_support.h"

namespace {

using async_test::TaskFailure;
using async_test::Watchdog;

// Sets a flag when the last owner goes, to see when the pool has let go of a function.
class DestructionFlag {
public:
    explicit DestructionFlag(std::atomic<bool>& destroyed) : destroyed_(&destroyed) {}
    // A move clears the source's pointer, so only the last owner sets the flag, however many moves
    // the pool makes.
    DestructionFlag(DestructionFlag&& other) noexcept
        : destroyed_(std::exchange(other.destroyed_, nullptr)) {}
    DestructionFlag(const DestructionFlag&) = delete;
    DestructionFlag& operator=(const DestructionFlag&) = delete;
    DestructionFlag& operator=(DestructionFlag&&) = delete;
    ~DestructionFlag() {
        if (destroyed_ != nullptr) {
            // Slow on purpose: a join that does not wait for the destruction shows.
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
            destroyed_->store(true);
        }
    }

private:
    std::atomic<bool>* destroyed_;
};

enum class Expected { nothing, first, second };

struct FailureCase {
    const char* name;
    bool first_throws;
    bool second_throws;
    Expected expected;
};

// googletest calls PrintTo to show a parameter, so failures name the case.
void PrintTo(const FailureCase& failure_case, std::ostream* out) {
    *out << failure_case.name;
}

class ParallelInvokeTest : public ::testing::TestWithParam<FailureCase> {
protected:
    async::threadpool_scheduler pool_{2};
};

TEST_P(ParallelInvokeTest, JoinsTheSecondFunctionBeforeLeaving) {
    const FailureCase& failure_case = GetParam();
    std::atomic<bool> first_started{false};
    std::atomic<bool> second_ended{false};
    std::atomic<bool> second_destroyed{false};
    std::atomic<bool> second_on_pool{false};
    // These addresses are taken inside the catch, and throw; rethrows that same object. Equal
    // addresses then mean the caller received that very exception.
    const std::exception* first_thrown = nullptr;
    const std::exception* second_thrown = nullptr;
    const auto caller = std::this_thread::get_id();
    std::thread::id first_thread;

    auto first = [&] {
        first_thread = std::this_thread::get_id();
        first_started = true;
        if (failure_case.first_throws) {
            try {
                throw TaskFailure{1};
            } catch (const TaskFailure& failure) {
                first_thrown = &failure;
                throw;
            }
        }
    };
    // Lingers once the first function has started, so that a join that does not wait shows.
    auto second = [&, flag = DestructionFlag{second_destroyed}] {
        second_on_pool = async::threadpool_scheduler::current() == &pool_;
        // Waits for the first function and then sleeps, so the second ends after the first. A join
        // that does not wait would then see second_ended still false.
        while (!first_started) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
        second_ended = true;
        if (failure_case.second_throws) {
            try {
                throw TaskFailure{2};
            } catch (const TaskFailure& failure) {
                second_thrown = &failure;
                throw;
            }
        }
    };

    const std::exception* caught = nullptr;
    try {
        async::parallel_invoke(pool_, first, std::move(second));
    } catch (const TaskFailure& failure) {
        caught = &failure;
        // Also checked inside the catch, because a throw that left early would skip past the
        // second function's end.
        EXPECT_TRUE(second_ended) << "left before the second function ended";
        EXPECT_TRUE(second_destroyed) << "the pool still held the second function";
    }
    EXPECT_TRUE(second_ended);
    EXPECT_TRUE(second_destroyed);
    // The first function must run inline on the test thread.
    EXPECT_EQ(first_thread, caller);
    EXPECT_TRUE(second_on_pool);
    switch (failure_case.expected) {
        case Expected::nothing:
            EXPECT_EQ(caught, nullptr);
            break;
        case Expected::first:
            ASSERT_NE(caught, nullptr);
            EXPECT_EQ(caught, first_thrown);
            break;
        case Expected::second:
            ASSERT_NE(caught, nullptr);
            EXPECT_EQ(caught, second_thrown);
            break;
    }
}

// In the both_first_wins case, both functions throw, and the first function's exception is the one
// expected.
INSTANTIATE_TEST_SUITE_P(
    FailureCases, ParallelInvokeTest,
    ::testing::Values(FailureCase{"none", false, false, Expected::nothing},
                      FailureCase{"only_first", true, false, Expected::first},
                      FailureCase{"only_second", false, true, Expected::second},
                      FailureCase{"both_first_wins", true, true, Expected::first}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(ParallelInvokeNestedTest, InsideATaskOfASingleThreadPool) {
    // The only worker runs the first function and must run the queued second one itself.
    async::threadpool_scheduler pool{1};
    Watchdog watchdog{"parallel_invoke inside a one-thread pool"};
    // The outer task holds the only worker, so each queued second function has no free thread to
    // run on. It can only run if parallel_invoke runs it itself, two levels deep.
    auto outer = async::spawn(pool, [&pool] {
        int left = 0;
        int inner_left = 0;
        int inner_right = 0;
        async::parallel_invoke(
            pool, [&left] { left = 1; },
            [&inner_left, &inner_right, &pool] {
                async::parallel_invoke(
                    pool, [&inner_left] { inner_left = 2; }, [&inner_right] { inner_right = 4; });
            });
        return left + inner_left + inner_right;
    });
    // The values 1, 2 and 4 are distinct bits, so any skipped function shows in the sum. All three
    // give 7, while losing inner_left gives 5.
    EXPECT_EQ(outer.get(), 7);
}

}  // namespace
