#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/line3d/remesh_lines.h>
#include <zelvar/metric.h>

#include "limited_child.h"
#include "line_point_budget.h"
#include "line_remesher.h"
#include "remesh_test_support.h"

// A size field asking for more line points than the memory holds ends in a clear error, soon and
// in little memory, while lines that fit come out as under any budget.
namespace zelvar {
namespace {

using test::point_at;
using test::PreparedRemeshing;

constexpr std::size_t MIB = std::size_t{1} << 20;
// The large-block budget of the machine: its physical memory.
constexpr std::size_t DEFAULT_BUDGET = 0;
constexpr double RUN_AWAY_LENGTH = 4.5;

#if defined(ZELVAR_TEST_SANITIZED)
// The sanitizers' shadow memory and quarantine come on top of the points.
constexpr std::size_t PEAK_RESIDENT = std::size_t{2} << 30;
constexpr unsigned CHILD_SECONDS = 120;
#else
constexpr std::size_t PEAK_RESIDENT = 600'000'000;
constexpr unsigned CHILD_SECONDS = 20;
#endif
constexpr test::ChildLimits CHILD_LIMITS{3'000'000'000, PEAK_RESIDENT, CHILD_SECONDS};

// Sets the large-block budget for one test and the default back, even when the test fails.
class BudgetScope {
public:
    explicit BudgetScope(std::size_t bytes) { detail::set_large_block_budget(bytes); }
    ~BudgetScope() { detail::set_large_block_budget(0); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

using SizeFunction = std::function<double(const Point<3>&)>;

// A size field given by a function, counting the sizes asked of it.
class CountingSizeField final : public Metric<3> {
public:
    explicit CountingSizeField(SizeFunction size) : size_(std::move(size)) {}
    double target_length(const Point<3>& point) const override {
        calls_.fetch_add(1, std::memory_order_relaxed);
        return size_(point);
    }
    std::size_t calls() const { return calls_.load(std::memory_order_relaxed); }

private:
    SizeFunction size_;
    mutable std::atomic<std::size_t> calls_{0};
};

SizeFunction constant(double size) {
    return [size](const Point<3>&) { return size; };
}

// What is wrong with `message` as the refusal of one of `lines` under `budget` bytes; empty when
// it is that refusal and the points it counts do pass the budget.
std::string refusal_problem(const std::string& message, const std::vector<uuid>& lines,
                            std::size_t budget) {
    static const std::regex refusal{
        R"(\[LineRemesher\] Line (\S+): the size field asks for more points than the memory can )"
        R"(hold: at least (\d+) points against a budget of (\d+) bytes)"};
    std::smatch match;
    if (!std::regex_match(message, match, refusal)) {
        return "not a refusal: " + message;
    }
    std::string problem;
    bool names_a_line = false;
    for (const uuid& line : lines) {
        names_a_line = names_a_line || match[1] == line.string();
    }
    if (!names_a_line) {
        problem += "names no refused line: " + message + "\n";
    }
    if (match[3] != std::to_string(budget)) {
        problem += "not the budget of " + std::to_string(budget) + ": " + message + "\n";
    }
    if (!(std::stod(match[2]) * detail::BYTES_PER_POINT > static_cast<double>(budget))) {
        problem += "the points named fit: " + message + "\n";
    }
    return problem;
}

std::vector<Point<3>> output_points(const PreparedRemeshing& prepared, const uuid& line) {
    const EdgedCurve<3>& mesh = prepared.output_line(line).mesh();
    std::vector<Point<3>> points;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        points.push_back(mesh.point(v));
    }
    return points;
}

// The points that the background edges of the line list.
std::size_t listed_points(const PreparedRemeshing& prepared, const uuid& line) {
    const EdgedCurve<3>& mesh = prepared.background_line(line).mesh();
    const auto attribute = std::dynamic_pointer_cast<detail::RemeshedLineAttribute>(
        mesh.edge_attribute_manager().find_attribute_base(detail::REMESHED_LINE_ATTRIBUTE));
    std::size_t nb = 0;
    for (index_t e = 0; attribute && e < mesh.nb_edges(); ++e) {
        nb += attribute->value_at(e).size();
    }
    return nb;
}

// --- A line far beyond the budget, each case in a child under an address-space limit ---

struct RunAwayCase {
    std::string name;
    SizeFunction size;
    std::size_t budget;
    // A refusal from the estimate asks for little more than the sizes of the points charged
    // before it.
    std::size_t most_size_calls;
};

void PrintTo(const RunAwayCase& param, std::ostream* out) {
    *out << param.name;
}

std::string remesh_run_away_line(const RunAwayCase& param) {
    const BudgetScope scope{param.budget};
    BRep input;
    const uuid line = test::add_straight_line(input, {0., RUN_AWAY_LENGTH});
    const CountingSizeField metric{param.size};
    PreparedRemeshing prepared{input, metric};
    std::string problem;
    try {
        remesh_lines(prepared.data);
        problem += "remesh_lines returned\n";
    } catch (const CorvaneException& error) {
        problem += refusal_problem(error.what(), {line}, detail::large_block_budget());
    } catch (const std::bad_alloc&) {
        problem += "std::bad_alloc\n";
    }
    if (prepared.output_line(line).mesh().nb_vertices() != 0) {
        problem += "the refused line was written\n";
    }
    if (listed_points(prepared, line) != 0) {
        problem += "the refused line's points stay listed\n";
    }
    if (metric.calls() > param.most_size_calls) {
        problem += std::to_string(metric.calls()) + " sizes asked\n";
    }
    const std::size_t peak = test::status_bytes("VmHWM");
    if (peak >= PEAK_RESIDENT) {
        problem += "peak resident memory of " + std::to_string(peak) + " bytes\n";
    }
    return problem;
}

class RemeshLinesRunAwayTest : public ::testing::TestWithParam<RunAwayCase> {};

TEST_P(RemeshLinesRunAwayTest, LineFailsFastInLittleMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& param = GetParam();
    EXPECT_EXIT(test::run_limited([&param] { return remesh_run_away_line(param); }, CHILD_LIMITS),
                ::testing::ExitedWithCode(0), "");
}

constexpr std::size_t ESTIMATE_SIZE_CALLS = detail::POINTS_BEFORE_ESTIMATE + 64;
constexpr std::size_t ANY_SIZE_CALLS = ~std::size_t{0};

INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesRunAwayTest,
    ::testing::Values(RunAwayCase{"ConstantUnder256MiB", constant(1e-8), 256 * MIB,
                                  ESTIMATE_SIZE_CALLS},
                      // Coarse at the line's ends, where the estimate samples, and tiny between
                      // them: only the charge of the points placed stops the walk.
                      RunAwayCase{"TinyBetweenTheVerticesUnder256MiB",
                                  [](const Point<3>& point) {
                                      const double x = point.value(0);
                                      return x < 0.1 || x > RUN_AWAY_LENGTH - 0.1 ? 1. : 1e-8;
                                  },
                                  256 * MIB, ANY_SIZE_CALLS},
                      // Far more points than any machine's memory holds.
                      RunAwayCase{"ConstantUnderTheDefaultBudget", constant(1e-11), DEFAULT_BUDGET,
                                  ESTIMATE_SIZE_CALLS}),
    [](const ::testing::TestParamInfo<RunAwayCase>& info) { return info.param.name; });

// --- A refused line among others follows the rules of a failed line ---

// Lines of 2.3 along x at y = 2 l, of two edges between corners: six points each under 0.5.
constexpr index_t NB_LINES = 3;
constexpr index_t POINTS_PER_LINE = 6;

std::vector<uuid> add_lines(BRep& model, index_t nb_lines, double length) {
    std::vector<uuid> lines;
    for (index_t l = 0; l < nb_lines; ++l) {
        const double y = 2. * l;
        std::vector<Point<3>> points{point_at(0, y), point_at(length / 2, y), point_at(length, y)};
        const uuid& line = test::add_polyline(model, points);
        test::add_corner_on(model, line, 0);
        test::add_corner_on(model, line, 2);
        lines.push_back(line);
    }
    return lines;
}

std::string remesh_with_one_run_away_line(index_t bad) {
    const BudgetScope scope{256 * MIB};
    BRep input;
    const std::vector<uuid> lines = add_lines(input, NB_LINES, 2.3);
    const CountingSizeField metric{[bad](const Point<3>& point) {
        return std::abs(point.value(1) - 2. * bad) < 0.5 ? 1e-8 : 0.5;
    }};
    PreparedRemeshing prepared{input, metric};
    std::string problem;
    try {
        remesh_lines(prepared.data);
        problem += "remesh_lines returned\n";
    } catch (const CorvaneException& error) {
        problem += refusal_problem(error.what(), {lines[bad]}, 256 * MIB);
    } catch (const std::bad_alloc&) {
        problem += "std::bad_alloc\n";
    }
    for (index_t l = 0; l < NB_LINES; ++l) {
        const EdgedCurve<3>& mesh = prepared.output_line(lines[l]).mesh();
        const std::string which = "line " + std::to_string(l) + ": ";
        const index_t nb_vertices = l == bad ? 0 : POINTS_PER_LINE;
        const index_t nb_edges = l == bad ? 0 : POINTS_PER_LINE - 1;
        if (mesh.nb_vertices() != nb_vertices || mesh.nb_edges() != nb_edges) {
            problem += which + std::to_string(mesh.nb_vertices()) + " vertices, " +
                       std::to_string(mesh.nb_edges()) + " edges\n";
            continue;
        }
        // Only the lines before the failed one in line order get their unique vertices.
        for (index_t v = 1; v + 1 < nb_vertices; ++v) {
            const bool bound = prepared.output.unique_vertex(test::line_vertex(
                                   prepared.output_line(lines[l]).id(), v)) != NO_ID;
            if (bound != (l < bad)) {
                problem += which + "vertex " + std::to_string(v) + (bound ? " bound\n" : " free\n");
            }
        }
    }
    if (listed_points(prepared, lines[bad]) != 0) {
        problem += "the refused line's points stay listed\n";
    }
    return problem;
}

class RemeshLinesRefusedAmongOthersTest : public ::testing::TestWithParam<index_t> {};

TEST_P(RemeshLinesRefusedAmongOthersTest, OtherLinesAreWrittenAndBoundUpToIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const index_t bad = GetParam();
    EXPECT_EXIT(
        test::run_limited([bad] { return remesh_with_one_run_away_line(bad); }, CHILD_LIMITS),
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(RemeshLines, RemeshLinesRefusedAmongOthersTest,
                         ::testing::Values(0U, 1U, 2U));

// --- Lines that each fit the budget but not all together ---

constexpr std::size_t SMALL_BUDGET = 16 * MIB;
constexpr double SHARED_LINE_SIZE = 1e-3;

struct SharedCase {
    std::string name;
    index_t nb_lines;
    bool refused;
};

void PrintTo(const SharedCase& param, std::ostream* out) {
    *out << param.name;
}

class RemeshLinesSharedBudgetTest : public ::testing::TestWithParam<SharedCase> {};

TEST_P(RemeshLinesSharedBudgetTest, LinesCountTogether) {
    const auto& param = GetParam();
    // Each line takes about 40% of the budget.
    const double length =
        0.4 * static_cast<double>(SMALL_BUDGET / detail::BYTES_PER_POINT) * SHARED_LINE_SIZE;
    BRep input;
    const std::vector<uuid> lines = add_lines(input, param.nb_lines, length);
    const CountingSizeField metric{constant(SHARED_LINE_SIZE)};
    PreparedRemeshing reference{input, metric};
    remesh_lines(reference.data);
    PreparedRemeshing prepared{input, metric};
    const BudgetScope scope{SMALL_BUDGET};

    if (param.refused) {
        try {
            remesh_lines(prepared.data);
            ADD_FAILURE() << "remesh_lines returned";
        } catch (const CorvaneException& error) {
            EXPECT_EQ(refusal_problem(error.what(), lines, SMALL_BUDGET), "");
        }
    } else {
        remesh_lines(prepared.data);
    }

    std::size_t written = 0;
    index_t nb_refused = 0;
    for (const uuid& line : lines) {
        const std::vector<Point<3>> points = output_points(prepared, line);
        if (points.empty()) {
            ++nb_refused;
            continue;
        }
        // A written line is the same as without a budget.
        EXPECT_EQ(points, output_points(reference, line));
        written += points.size();
    }
    EXPECT_LE(written * detail::BYTES_PER_POINT, SMALL_BUDGET);
    EXPECT_EQ(nb_refused > 0, param.refused);
}

INSTANTIATE_TEST_SUITE_P(RemeshLines, RemeshLinesSharedBudgetTest,
                         ::testing::Values(SharedCase{"FourLinesTooManyTogether", 4, true},
                                           SharedCase{"TwoLinesFitTogether", 2, false}),
                         [](const ::testing::TestParamInfo<SharedCase>& info) {
                             return info.param.name;
                         });

// --- A line that fits is remeshed as under the default budget ---

struct FittingCase {
    std::string name;
    double length;
    SizeFunction size;
};

void PrintTo(const FittingCase& param, std::ostream* out) {
    *out << param.name;
}

class RemeshLinesFittingTest : public ::testing::TestWithParam<FittingCase> {};

TEST_P(RemeshLinesFittingTest, SamePointsUnderAnyBudgetThatHoldsThem) {
    const auto& param = GetParam();
    BRep input;
    const uuid line = test::add_straight_line(input, {0., param.length});
    const CountingSizeField metric{param.size};
    const auto remesh_under = [&](std::size_t budget) {
        const BudgetScope scope{budget};
        auto prepared = std::make_unique<PreparedRemeshing>(input, metric);
        remesh_lines(prepared->data);
        return output_points(*prepared, line);
    };
    const std::vector<Point<3>> reference = remesh_under(DEFAULT_BUDGET);
    // Past the estimate's threshold: the estimate runs and must let the line through.
    ASSERT_GT(reference.size(), detail::POINTS_BEFORE_ESTIMATE);
    const std::size_t needed = reference.size() * detail::BYTES_PER_POINT;

    EXPECT_EQ(remesh_under(256 * MIB), reference);
    EXPECT_EQ(remesh_under(needed + detail::BYTES_PER_POINT), reference);

    const BudgetScope scope{needed - 1};
    PreparedRemeshing prepared{input, metric};
    try {
        remesh_lines(prepared.data);
        ADD_FAILURE() << "remesh_lines returned";
    } catch (const CorvaneException& error) {
        EXPECT_EQ(refusal_problem(error.what(), {line}, needed - 1), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesFittingTest,
    ::testing::Values(FittingCase{"Length4_5AtSize1e_5", 4.5, constant(1e-5)},
                      FittingCase{"Length1000AtSize0_01", 1000., constant(0.01)},
                      // The rest of the walk is judged by its coarsest samples, not by the
                      // size where the estimate starts, some 25 times finer than at the end.
                      FittingCase{
                          "Length4_5GradedFrom1e_6", 4.5,
                          [](const Point<3>& point) { return 1e-6 + 1e-5 * point.value(0); }}),
    [](const ::testing::TestParamInfo<FittingCase>& info) { return info.param.name; });

// --- The charge of one budget shared by remeshers ---

// A finished line keeps its charge only when told to, a failed one gives it back, and a line that
// fits alone is refused when a kept charge leaves it no room.
TEST(LineRemesherBudget, KeptChargeStaysAndAFailedLineGivesItsBack) {
    BRep input;
    const uuid first = test::add_straight_line(input, {0., 0.5});
    const uuid second = test::add_straight_line(input, {0., 0.6});
    const CountingSizeField metric{constant(1e-4)};
    PreparedRemeshing prepared{input, metric};
    BRepBuilder builder{prepared.output};
    // Room for either line, not for both.
    detail::PointBudget budget{MIB};
    const auto remesher_of = [&](const uuid& line) {
        auto remesher = std::make_unique<detail::LineRemesher>(prepared.data, builder,
                                                               input.line(line), &budget);
        remesher->find_ends();
        return remesher;
    };

    auto finished = remesher_of(second);
    finished->remesh();
    const std::size_t second_charge = finished->points.size() * detail::BYTES_PER_POINT;
    EXPECT_EQ(budget.charged(), second_charge);
    finished.reset();
    EXPECT_EQ(budget.charged(), 0U);

    auto kept = remesher_of(first);
    kept->remesh();
    const std::size_t first_charge = kept->points.size() * detail::BYTES_PER_POINT;
    kept->keep_charge();
    kept.reset();
    EXPECT_EQ(budget.charged(), first_charge);

    auto refused = remesher_of(second);
    try {
        refused->remesh();
        ADD_FAILURE() << "remesh returned";
    } catch (const CorvaneException& error) {
        EXPECT_EQ(refusal_problem(error.what(), {second}, MIB), "");
    }
    EXPECT_EQ(budget.charged(), first_charge);
    EXPECT_TRUE(refused->points.empty());
    EXPECT_EQ(listed_points(prepared, second), 0U);
    EXPECT_LE(second_charge, MIB);
    EXPECT_GT(second_charge + first_charge, MIB);
}

}  // namespace
}  // namespace zelvar
