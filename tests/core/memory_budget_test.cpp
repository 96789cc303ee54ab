#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zelvar/async/async.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/geometry/distance.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/refinement_measures.h>
#include <zelvar/samples/sample_models.h>

#include "core_test_support.h"
#include "initialize_remeshing_data_impl.h"

namespace zelvar {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
// How far a case may take the child's memory beyond what it held when the case started.
constexpr std::size_t CHILD_GROWTH = std::size_t{1} << 30;
constexpr unsigned CHILD_SECONDS = 60;

std::size_t status_bytes(const char* key) {
    std::ifstream status{"/proc/self/status"};
    const std::string prefix = std::string{key} + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoull(line.substr(prefix.size())) * 1024;
        }
    }
    return 0;
}

// Runs one case in the child of a death test: under an address-space limit (not under the
// sanitizers, which reserve vast address space for themselves), a watch on resident memory and
// a time limit, so that a regression fails the test instead of exhausting the machine. Exits 0
// when the case held, otherwise prints what went wrong and exits non-zero.
[[noreturn]] void run_limited(const std::function<std::string()>& run_case) {
    // The pool's threads and their address space exist before the limit is measured.
    async::spawn(async::default_threadpool_scheduler(), [] {}).get();
#if !defined(ZELVAR_TEST_SANITIZED)
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, status_bytes("VmSize") + CHILD_GROWTH);
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fputs("setrlimit failed\n", stderr);
        _exit(4);
    }
#endif
    const std::size_t resident_limit = status_bytes("VmRSS") + CHILD_GROWTH;
    std::thread{[resident_limit] {
        while (status_bytes("VmRSS") < resident_limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fputs("resident memory grew past the limit\n", stderr);
        _exit(3);
    }}.detach();
    alarm(CHILD_SECONDS);
    const std::string failure = run_case();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::fflush(stderr);
        _exit(1);
    }
    _exit(0);
}

enum class Outcome { refused_by_estimate, out_of_memory, prepared };

struct Case {
    std::string name;
    std::function<BRep()> input;
    std::function<double(const Point3D&)> target;
    // Bytes that large blocks may hold; 0 keeps the default, the machine's physical memory.
    std::size_t budget;
    Outcome outcome;
    // Fill the budget with given-back blocks first, which stay mapped for reuse.
    bool fill_block_cache;
};

constexpr std::size_t CACHED_BLOCK_BYTES = 16 * MIB;

// Blocks given back until the budget has no room for another one.
void fill_block_cache() {
    std::vector<void*> blocks;
    while (detail::large_block_mapped_bytes() + CACHED_BLOCK_BYTES <=
           detail::large_block_budget()) {
        blocks.push_back(detail::allocate_large_block(CACHED_BLOCK_BYTES));
    }
    for (void* block : blocks) {
        detail::release_large_block(block, CACHED_BLOCK_BYTES);
    }
}

std::string run_case(const Case& c) {
    detail::set_large_block_budget(c.budget);
    if (c.fill_block_cache) {
        fill_block_cache();
    }
    const BRep input = c.input();
    const std::string before = test::model_snapshot(input);
    const test::FunctionMetric<3> metric{c.target};
    BRep output;
    std::string failure;
    const auto check = [&failure](bool holds, const std::string& what) {
        if (!holds) {
            failure += what + "\n";
        }
    };
    try {
        const auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
            input, output, metric);
        check(c.outcome == Outcome::prepared, "prepared");
        check(samples::largest_split_ratio(data.background, metric) <= 1.0, "not refined");
    } catch (const CorvaneException& error) {
        const std::string message = error.what();
        check(c.outcome == Outcome::refused_by_estimate, message);
        check(message.rfind("[Splitter] The size field asks for more triangles than the memory "
                            "can hold: at least ",
                            0) == 0,
              message);
        // Refused before the first split: only the candidates were asked for, and a few points
        // of each.
        check(metric.calls() <= 8 * samples::nb_live_polygons(input),
              std::to_string(metric.calls()) + " wanted lengths asked");
        check(output.nb_components() == input.nb_components(), "output job not done");
    } catch (const std::bad_alloc&) {
        check(c.outcome == Outcome::out_of_memory, "std::bad_alloc");
        check(output.nb_components() == input.nb_components(), "output job not done");
    }
    if (c.budget != 0) {
        check(detail::large_block_mapped_bytes() <= c.budget,
              "large blocks hold " + std::to_string(detail::large_block_mapped_bytes()));
    }
    check(test::model_snapshot(input) == before, "input changed");
    return failure;
}

// The largest wanted length at a point, for a field that is tiny only close to `center`.
double tiny_near(const Point3D& point, const Point3D& center, double radius, double tiny,
                 double elsewhere) {
    return point_point_distance(point, center) < radius ? tiny : elsewhere;
}

TEST(MemoryBudget, RefinementBeyondMemoryFailsFastAndOneThatFitsIsNotRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto unit_cube = [] { return samples::make_cube(1); };
    const auto constant = [](double length) { return [length](const Point3D&) { return length; }; };
    const std::vector<Case> cases{
        {"1e-6 on a unit cube", unit_cube, constant(1e-6), 0, Outcome::refused_by_estimate, false},
        {"1e-300 on a unit cube", unit_cube, constant(1e-300), 0, Outcome::refused_by_estimate,
         false},
        {"smallest denormal on a unit cube", unit_cube,
         constant(std::numeric_limits<double>::denorm_min()), 0, Outcome::refused_by_estimate,
         false},
        {"unit length on a cube of size 1e15", [] { return samples::make_cube(1, 1e15); },
         constant(1.0), 0, Outcome::refused_by_estimate, false},
        // No candidate's midpoint lies within 0.1 of the grid vertex (0.5, 0.5, 0); the splits
        // reach it later.
        {"tiny in a small region between the sample points", [] { return samples::make_cube(4); },
         [](const Point3D& p) {
             return tiny_near(p, Point3D{{0.5, 0.5, 0}}, 0.1, 1e-7, 0.1);
         },
         64 * MIB, Outcome::out_of_memory, false},
        // Tiny at the candidates' midpoint (0.5, 0.5, 0) only: a few hundred triangles, though
        // the midpoints alone suggest far more than the memory holds.
        {"graded down to a point at a midpoint", unit_cube,
         [](const Point3D& p) {
             return 1e-9 + point_point_distance(p, Point3D{{0.5, 0.5, 0}});
         },
         0, Outcome::prepared, false},
        {"fits under a small budget whose room the block cache holds", unit_cube, constant(0.007),
         64 * MIB, Outcome::prepared, true},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(run_limited([&c] { return run_case(c); }), ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

}  // namespace
}  // namespace zelvar
