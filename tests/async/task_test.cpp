/*
 * Exercises the task handle returned by async::spawn on a threadpool_scheduler. get() either moves
 * the result out or rethrows the stored exception, and in both cases it leaves the handle empty.
 * wait() and ready() observe completion without consuming it. then() consumes its parent and
 * queues a continuation that receives the finished task. Gates hold spawned work back so that a
 * test can inspect a handle before and after the work ends. Empty or moved-from handles are
 * expected to refuse wait(), get() and then() with std::logic_error.
 */
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <zelvar/async/async.h>

#include "async_test_support.h"

namespace {

using async_test::Gate;
using async_test::TaskFailure;

class TaskTest : public ::testing::Test {
protected:
    // Google Test builds the fixture anew for each test, so every test gets a fresh pool of two
    // workers.
    async::threadpool_scheduler pool_{2};
};

TEST_F(TaskTest, GetMovesTheValueOutAndEmptiesTheHandle) {
    auto number = async::spawn(pool_, [] { return 42; });
    // get() consumes the handle: after one call valid() turns false, so a second get() would hit
    // the empty-handle case.
    EXPECT_EQ(number.get(), 42);
    EXPECT_FALSE(number.valid());

    // A move-only result travels by move.
    auto owned = async::spawn(pool_, [] { return std::make_unique<std::string>("moved"); });
    // This line compiles only if get() hands the unique_ptr over by move, because a unique_ptr
    // cannot be copied.
    const std::unique_ptr<std::string> text = owned.get();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, "moved");

    std::atomic<bool> ran{false};
    auto nothing = async::spawn(pool_, [&ran] { ran = true; });
    // A void task's get() returns nothing but still waits for the lambda, so ran is already true
    // by the next check.
    nothing.get();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(nothing.valid());
}

TEST_F(TaskTest, GetRethrowsTheVeryExceptionObjectThrownInTheTask) {
    // The address and the exception_ptr are captured inside the task. They let the test prove that
    // get() rethrows the very object thrown, not a copy.
    const TaskFailure* thrown_address = nullptr;
    std::exception_ptr thrown;
    auto failing = async::spawn(pool_, [&]() -> int {
        try {
            throw TaskFailure{7};
        } catch (const TaskFailure& failure) {
            thrown_address = &failure;
            thrown = std::current_exception();
            // A bare throw rethrows the caught object itself, so thrown_address still points at
            // the object get() must deliver.
            throw;
        }
    });
    try {
        failing.get();
        FAIL() << "get() returned instead of throwing";
    } catch (const TaskFailure& failure) {
        EXPECT_EQ(&failure, thrown_address);
        // Equal exception_ptr values mean both refer to the one stored exception.
        EXPECT_EQ(std::current_exception(), thrown);
        EXPECT_EQ(failure.tag(), 7);
        EXPECT_STREQ(failure.what(), "task failure 7");
    }
    EXPECT_FALSE(failing.valid());
    // Releases the test's own reference to the exception once the comparisons are done.
    thrown = nullptr;

    // A failed void task rethrows as well, with the dynamic type intact.
    auto failing_void = async::spawn(pool_, [] { throw std::out_of_range{"index 9"}; });
    // The inner catch checks the message and rethrows. EXPECT_THROW then passes only if get() kept
    // the std::out_of_range type.
    EXPECT_THROW(
        {
            try {
                failing_void.get();
            } catch (const std::out_of_range& error) {
                EXPECT_STREQ(error.what(), "index 9");
                throw;
            }
        },
        std::out_of_range);
}

TEST_F(TaskTest, WaitAndReadyFollowCompletionWithoutConsumingTheTask) {
    Gate gate;
    auto gated = async::spawn(pool_, [&gate] {
        gate.wait();
        return 5;
    });
    EXPECT_TRUE(gated.valid());
    // The gate is still shut, so the task cannot have returned yet.
    EXPECT_FALSE(gated.ready());
    gate.open();
    // wait() blocks until the task finishes but, unlike get(), leaves the result stored and the
    // handle valid.
    gated.wait();
    EXPECT_TRUE(gated.ready());
    EXPECT_TRUE(gated.valid());
    EXPECT_EQ(gated.get(), 5);

    // A failure counts as finished too; wait() does not throw it.
    auto failing = async::spawn(pool_, []() -> int { throw TaskFailure{1}; });
    EXPECT_NO_THROW(failing.wait());
    EXPECT_TRUE(failing.ready());
    // The stored failure surfaces only here, when get() takes the result.
    EXPECT_THROW(failing.get(), TaskFailure);
}

TEST_F(TaskTest, EmptyHandleIsNotReadyAndRefusesUse) {
    // A default-constructed task has no shared state: ready() answers false, while wait(), get()
    // and then() throw std::logic_error.
    async::task<int> empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_FALSE(empty.ready());
    EXPECT_THROW(empty.wait(), std::logic_error);
    EXPECT_THROW(empty.get(), std::logic_error);
    EXPECT_THROW(empty.then(pool_, [](async::task<int>) {}), std::logic_error);

    // Moving a handle leaves the source empty.
    auto source = async::spawn(pool_, [] { return 1; });
    // Moving transfers the shared state, so only target can still deliver the value.
    async::task<int> target = std::move(source);
    EXPECT_FALSE(source.valid());  // NOLINT: checking the moved-from state is the point
    EXPECT_EQ(target.get(), 1);
}

TEST_F(TaskTest, ThenRunsOnThePoolWithTheFinishedTask) {
    Gate gate;
    auto parent = async::spawn(pool_, [&gate] {
        gate.wait();
        return 20;
    });
    // then() takes the parent by move. The continuation receives the finished task, and the
    // returned child carries the continuation's own result type, here std::string.
    auto child = parent.then(pool_, [this](async::task<int> finished) {
        EXPECT_TRUE(finished.ready());
        // current() names the scheduler that owns the calling thread, so this checks that the
        // continuation runs on a pool_ worker.
        EXPECT_EQ(async::threadpool_scheduler::current(), &pool_);
        return std::to_string(finished.get() + 1);
    });
    // then() consumed the parent handle at once, before the parent finished.
    EXPECT_FALSE(parent.valid());
    // The parent is still gated, so its continuation cannot have run.
    EXPECT_FALSE(child.ready());
    gate.open();
    // The parent's 20 plus one, turned into text, gives "21".
    EXPECT_EQ(child.get(), "21");

    // A parent finished already: the continuation is queued at once.
    auto done = async::spawn(pool_, [] { return 3; });
    done.wait();
    EXPECT_EQ(done.then(pool_, [](async::task<int> t) { return t.get() * 2; }).get(), 6);

    // Continuations chain, each after the previous one.
    auto chained = async::spawn(pool_, [] {
                       // Each then() consumes the previous temporary handle, so "a" gains "b" and
                       // then "c" strictly in order.
                       return std::string{"a"};
                   }).then(pool_, [](async::task<std::string> t) {
                         return t.get() + "b";
                     }).then(pool_, [](async::task<std::string> t) { return t.get() + "c"; });
    EXPECT_EQ(chained.get(), "abc");
}

TEST_F(TaskTest, ThenSeesTheParentFailureAndPassesItsOwnOn) {
    std::exception_ptr parent_failure;
    auto parent = async::spawn(pool_, [&parent_failure]() -> int {
        try {
            throw TaskFailure{2};
        } catch (...) {
            parent_failure = std::current_exception();
            throw;
        }
    });
    // The continuation runs even though the parent failed. Calling get() on the finished task must
    // rethrow the very exception object the parent threw.
    auto observed = parent.then(pool_, [&parent_failure](async::task<int> finished) {
        try {
            finished.get();
        } catch (const TaskFailure&) {
            return std::current_exception() == parent_failure;
        }
        return false;
    });
    EXPECT_TRUE(observed.get());

    // The parent's exception, left untouched, goes on through a continuation that rethrows it.
    auto forwarded = async::spawn(pool_, []() -> int {
                         throw TaskFailure{3};
                     }).then(pool_, [](async::task<int> t) { return t.get(); });
    EXPECT_THROW(forwarded.get(), TaskFailure);

    // Here the parent succeeds but the continuation throws, so the child must rethrow tag 4.
    auto own = async::spawn(pool_, [] { return 1; }).then(pool_, [](async::task<int>) -> int {
        throw TaskFailure{4};
    });
    try {
        own.get();
        FAIL() << "the continuation's failure was lost";
    } catch (const TaskFailure& failure) {
        EXPECT_EQ(failure.tag(), 4);
    }
}

// Both handles go out of scope before the gate opens, yet the continuation must still run. The
// promise carries its result out, since no task handle is left to read.
TEST_F(TaskTest, DroppedHandlesDoNotStopTheWork) {
    Gate gate;
    std::promise<int> reached;
    auto result = reached.get_future();
    {
        auto first = async::spawn(pool_, [&gate] {
            gate.wait();
            return 10;
        });
        // The continuation is dropped too; the pool keeps both alive.
        first.then(pool_, [&reached](async::task<int> t) { reached.set_value(t.get() + 1); });
    }
    gate.open();
    // The gated task's 10 plus one in the continuation.
    EXPECT_EQ(result.get(), 11);
}

}  // namespace
