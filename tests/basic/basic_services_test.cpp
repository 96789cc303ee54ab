/*
 * Checks the basic services one by one. CorvaneException keeps its own copy of its message.
 * Default-constructed uuid values are distinct, hashable and printable as hyphenated hex.
 * MeshComponentVertex takes over a moved descriptor and compares by value. ProgressLogger reports
 * to one listener installed through set_listener: construction sends started, each increment sends
 * the new count, and destruction sends ended. Each test installs its listener and puts the
 * returned previous one back before checking, so later tests see the old listener.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <gtest/gtest.h>

#include <zelvar/basic/component_type.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/mesh_component_vertex.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/basic/uuid.h>

namespace zelvar {
namespace {

TEST(CorvaneException, MessageIsCopiedAndNullGivesEmpty) {
    std::string text = "[Class::operation] something failed";
    const CorvaneException error{text.c_str()};
    // Changing the source after construction shows that the message was copied, not referenced.
    text[1] = 'X';
    EXPECT_STREQ(error.what(), "[Class::operation] something failed");
    // A null message gives an empty what() instead of failing.
    EXPECT_STREQ(CorvaneException{static_cast<const char*>(nullptr)}.what(), "");
    const std::runtime_error& as_base = error;
    EXPECT_STREQ(as_base.what(), "[Class::operation] something failed");
}

TEST(Uuid, RandomDistinctHashableAndPrintable) {
    absl::flat_hash_set<uuid> ids;
    // A thousand default-constructed ids that all land as distinct set entries show that default
    // construction does not repeat a value.
    for (int i = 0; i < 1000; ++i) {
        ids.insert(uuid{});
    }
    EXPECT_EQ(ids.size(), 1000u);
    const uuid id{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    // The high word fills the first three groups (8-4-4 digits) and the low word the last two
    // (4-12).
    EXPECT_EQ(id.string(), "01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ(id, uuid(id.high(), id.low()));
    EXPECT_NE(id, uuid{});
}

TEST(MeshComponentVertex, TakesOverItsDescriptor) {
    const uuid id;
    ComponentDescriptor line{ComponentType{"Line"}, id};
    // The descriptor is moved in; the comparison below rebuilds an equal one to check equality by
    // value.
    const MeshComponentVertex vertex{std::move(line), 7};
    EXPECT_EQ(vertex.component.type.get(), "Line");
    EXPECT_EQ(vertex.component.id, id);
    EXPECT_EQ(vertex.vertex, 7u);
    EXPECT_EQ(vertex, MeshComponentVertex(ComponentDescriptor{ComponentType{"Line"}, id}, 7));
}

// Records start and end as text and increments as counts; the mutex is needed because several
// threads increment the same logger.
class RecordingListener : public ProgressListener {
public:
    void started(const uuid&, const std::string& message, index_t steps) override {
        std::lock_guard<std::mutex> lock{mutex};
        events.push_back("start " + message + " " + std::to_string(steps));
    }
    void incremented(const uuid&, const std::string&, index_t current, index_t) override {
        std::lock_guard<std::mutex> lock{mutex};
        // A set, so a count reported twice would leave fewer than 1000 entries.
        increments.insert(current);
    }
    void ended(const uuid&, const std::string& message, index_t current, index_t steps) override {
        std::lock_guard<std::mutex> lock{mutex};
        events.push_back("end " + message + " " + std::to_string(current) + "/" +
                         std::to_string(steps));
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::set<index_t> increments;
};

TEST(ProgressLogger, ListenerSeesStartEveryIncrementFromManyThreadsAndEnd) {
    auto listener = std::make_shared<RecordingListener>();
    const auto previous = ProgressLogger::set_listener(listener);
    constexpr index_t threads = 4;
    constexpr index_t per_thread = 250;
    {
        ProgressLogger logger{"Counting", threads * per_thread};
        std::vector<std::thread> workers;
        for (index_t t = 0; t < threads; ++t) {
            // Four threads share one logger, 250 increments each, 1000 in all.
            workers.emplace_back([&logger] {
                for (index_t i = 0; i < per_thread; ++i) {
                    logger.increment();
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(logger.current(), threads * per_thread);
    }
    ProgressLogger::set_listener(previous);
    ASSERT_EQ(listener->events.size(), 2u);
    EXPECT_EQ(listener->events[0], "start Counting 1000");
    EXPECT_EQ(listener->events[1], "end Counting 1000/1000");
    // Every count from 1 to 1000 is reported exactly once.
    ASSERT_EQ(listener->increments.size(), threads * per_thread);
    EXPECT_EQ(*listener->increments.begin(), 1u);
    EXPECT_EQ(*listener->increments.rbegin(), threads * per_thread);
}

TEST(ProgressLogger, SilentWithoutListener) {
    // With no listener, increment still counts.
    const auto previous = ProgressLogger::set_listener(nullptr);
    ProgressLogger logger{"Nobody listens", 1};
    logger.increment();
    EXPECT_EQ(logger.current(), 1u);
    ProgressLogger::set_listener(previous);
}

// A listener that throws from one of its notifications.
enum class Notification { started, incremented, ended };

struct ListenerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws ListenerFailure from the single notification chosen at construction and counts ended
// calls, so a test can see whether the logger's destructor notified.
class ThrowingListener : public ProgressListener {
public:
    explicit ThrowingListener(Notification fails) : fails_(fails) {}
    void started(const uuid&, const std::string&, index_t) override {
        fail_at(Notification::started);
    }
    void incremented(const uuid&, const std::string&, index_t, index_t) override {
        fail_at(Notification::incremented);
    }
    void ended(const uuid&, const std::string&, index_t, index_t) override {
        // Counted before throwing, so an ended notification that fails still counts.
        ++nb_ended;
        fail_at(Notification::ended);
    }

    int nb_ended{0};

private:
    void fail_at(Notification notification) const {
        if (notification == fails_) {
            throw ListenerFailure{"listener failed"};
        }
    }

    Notification fails_;
};

struct ThrowingListenerCase {
    std::string name;
    Notification fails;
    // The logger is destroyed while this exception unwinds the operation.
    bool operation_fails;
    // What reaches the caller: "listener" or "operation"; empty when the operation returns.
    std::string reaches_caller;
};

// Lets gtest print the case name in failure messages.
void PrintTo(const ThrowingListenerCase& param, std::ostream* out) {
    *out << param.name;
}

class ProgressLoggerThrowingListenerTest : public ::testing::TestWithParam<ThrowingListenerCase> {};

TEST_P(ProgressLoggerThrowingListenerTest, OnlyStartAndIncrementFailuresReachTheCaller) {
    const auto& param = GetParam();
    const auto listener = std::make_shared<ThrowingListener>(param.fails);
    const auto previous = ProgressLogger::set_listener(listener);
    std::string reached;
    // The logger is built inside try, so its destructor runs before either handler.
    try {
        ProgressLogger logger{"Operation", 2};
        logger.increment();
        // In the EndWhileTheOperationFails case, ended throws while this logic_error unwinds; the
        // expected "operation" result means the listener failure never escapes the destructor.
        if (param.operation_fails) {
            throw std::logic_error{"operation failed"};
        }
    } catch (const ListenerFailure& error) {
        EXPECT_STREQ(error.what(), "listener failed");
        reached = "listener";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "operation failed");
        reached = "operation";
    }
    ProgressLogger::set_listener(previous);
    EXPECT_EQ(reached, param.reaches_caller);
    // A logger whose start failed was never built and reports no end.
    EXPECT_EQ(listener->nb_ended, param.fails == Notification::started ? 0 : 1);
}

// The lambda uses each case's name as the test name.
INSTANTIATE_TEST_SUITE_P(
    ProgressLogger, ProgressLoggerThrowingListenerTest,
    ::testing::Values(
        ThrowingListenerCase{"Start", Notification::started, false, "listener"},
        ThrowingListenerCase{"Increment", Notification::incremented, false, "listener"},
        ThrowingListenerCase{"End", Notification::ended, false, ""},
        ThrowingListenerCase{"EndWhileTheOperationFails", Notification::ended, true, "operation"}),
    [](const ::testing::TestParamInfo<ThrowingListenerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zelvar
