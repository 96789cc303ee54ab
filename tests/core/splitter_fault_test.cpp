// Memory running out at each allocation in turn of the splitter's start. This program replaces
// the global operator new, so it runs apart from the other tests.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/sample_models.h>

#include "core_test_support.h"
#include "splitter_impl.h"

namespace {

// Only the allocations of the watched thread fail: the next ones while some are left to
// succeed, none when negative.
thread_local bool watched = false;
std::atomic<long> allocations_left{-1};

void* allocate(std::size_t bytes, std::size_t alignment) {
    if (watched) {
        const long left = allocations_left.load();
        if (left == 0) {
            allocations_left = -1;
            throw std::bad_alloc();
        }
        if (left > 0) {
            allocations_left = left - 1;
        }
    }
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(bytes == 0 ? 1 : bytes);
    } else if (posix_memalign(&block, alignment, bytes == 0 ? alignment : bytes) != 0) {
        block = nullptr;
    }
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* allocate_nothrow(std::size_t bytes, std::size_t alignment) noexcept {
    try {
        return allocate(bytes, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

constexpr std::size_t DEFAULT_ALIGNMENT = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t bytes) {
    return allocate(bytes, DEFAULT_ALIGNMENT);
}
void* operator new[](std::size_t bytes) {
    return allocate(bytes, DEFAULT_ALIGNMENT);
}
void* operator new(std::size_t bytes, std::align_val_t alignment) {
    return allocate(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
    return allocate(bytes, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate_nothrow(bytes, DEFAULT_ALIGNMENT);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return allocate_nothrow(bytes, DEFAULT_ALIGNMENT);
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_nothrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
    return allocate_nothrow(bytes, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace zelvar {
namespace {

constexpr int NB_CANDIDATES = 12;

// Slow on the pool's threads, so that the surface tasks are still running when the caller's
// thread runs out of memory; counts the calls under way and made. After the last candidate's
// call no allocation fails any more: by then the caller's thread waits for the merge, done with
// starting the surface tasks.
class SlowOnThePool : public Metric<3> {
public:
    explicit SlowOnThePool(std::thread::id caller) : caller_(caller) {}

    double target_length(const Point3D& /*point*/) const override {
        ++under_way_;
        if (std::this_thread::get_id() != caller_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (++calls_ == NB_CANDIDATES) {
            allocations_left = -1;
        }
        --under_way_;
        return 0.4;
    }

    int under_way() const { return under_way_; }
    int calls() const { return calls_; }

private:
    std::thread::id caller_;
    mutable std::atomic<int> under_way_{0};
    mutable std::atomic<int> calls_{0};
};

TEST(SplitterFaults, NoSurfaceTaskOutlivesAFailedStart) {
    // 6 surfaces of 2 candidates each.
    const BRep sample = samples::make_cube(1);
    const auto copy = [&sample] {
        BRep model;
        BRepBuilder{model}.copy(sample);
        return model;
    };
    using BRepSplitter = detail::Splitter<BRep, BRepGeometricModifier, 3>;
    {
        // The pool is started before any allocation fails.
        BRep model = copy();
        const auto metric = test::constant_metric<3>(10.0);
        BRepSplitter{model, metric}.split();
    }
    watched = true;
    // The pool's queue allocates now and then while a task is spawned, which shifts the
    // allocations after it: several sweeps fail each allocation in turn.
    for (int sweep = 0; sweep < 4; ++sweep) {
        long failures = 0;
        for (long allocation = 0;; ++allocation) {
            ASSERT_LT(allocation, 1000) << "the start never succeeded";
            BRep model = copy();
            const SlowOnThePool metric{std::this_thread::get_id()};
            BRepSplitter splitter{model, metric};
            allocations_left = allocation;
            try {
                splitter.split();
                break;
            } catch (const std::bad_alloc&) {
                ++failures;
            }
            allocations_left = -1;
            // Every task spawned has ended: none is under way, and none starts later.
            EXPECT_EQ(metric.under_way(), 0) << "allocation " << allocation;
            const int calls = metric.calls();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            EXPECT_EQ(metric.calls(), calls) << "allocation " << allocation;
        }
        // Spawning 6 tasks, the join and the merge.
        EXPECT_GE(failures, 8);
    }
    watched = false;
}

}  // namespace
}  // namespace zelvar
