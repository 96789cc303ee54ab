#include <atomic>
#include <mutex>
#include <set>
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
    text[1] = 'X';
    EXPECT_STREQ(error.what(), "[Class::operation] something failed");
    EXPECT_STREQ(CorvaneException{static_cast<const char*>(nullptr)}.what(), "");
    const std::runtime_error& as_base = error;
    EXPECT_STREQ(as_base.what(), "[Class::operation] something failed");
}

TEST(Uuid, RandomDistinctHashableAndPrintable) {
    absl::flat_hash_set<uuid> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(uuid{});
    }
    EXPECT_EQ(ids.size(), 1000u);
    const uuid id{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    EXPECT_EQ(id.string(), "01234567-89ab-cdef-fedc-ba9876543210");
    EXPECT_EQ(id, uuid(id.high(), id.low()));
    EXPECT_NE(id, uuid{});
}

TEST(MeshComponentVertex, TakesOverItsDescriptor) {
    const uuid id;
    ComponentDescriptor line{ComponentType{"Line"}, id};
    const MeshComponentVertex vertex{std::move(line), 7};
    EXPECT_EQ(vertex.component.type.get(), "Line");
    EXPECT_EQ(vertex.component.id, id);
    EXPECT_EQ(vertex.vertex, 7u);
    EXPECT_EQ(vertex, MeshComponentVertex(ComponentDescriptor{ComponentType{"Line"}, id}, 7));
}

class RecordingListener : public ProgressListener {
public:
    void started(const uuid&, const std::string& message, index_t steps) override {
        std::lock_guard<std::mutex> lock{mutex};
        events.push_back("start " + message + " " + std::to_string(steps));
    }
    void incremented(const uuid&, const std::string&, index_t current, index_t) override {
        std::lock_guard<std::mutex> lock{mutex};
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
    const auto previous = ProgressLogger::set_listener(nullptr);
    ProgressLogger logger{"Nobody listens", 1};
    logger.increment();
    EXPECT_EQ(logger.current(), 1u);
    ProgressLogger::set_listener(previous);
}

}  // namespace
}  // namespace zelvar
