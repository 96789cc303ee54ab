#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/line3d/remesh_lines.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

#include "line_remesher.h"
#include "model_state.h"
#include "remesh_test_support.h"

// Bad input and misuse of remesh_lines: each ends in a clear exception, leaves the input
// untouched and writes no corrupted or non-finite output.
namespace zelvar {
namespace {

using test::ListenerScope;
using test::ModelState;
using test::point_at;
using test::PreparedRemeshing;
using ::testing::StartsWith;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

// Lines of the fixtures: 2.3 long under a size of 0.5, so 6 points each.
constexpr double LINE_LENGTH = 2.3;
constexpr index_t POINTS_PER_LINE = 6;
// A namespace-scope object, so it outlives every prepared record built from it.
const samples::ConstantSizeField<3> SIZE{0.5};

// A line with the given points and edges, each vertex on a new unique vertex, with corners on
// the given vertices.
const uuid& add_line(BRep& model, const std::vector<Point<3>>& points,
                     const std::vector<std::pair<index_t, index_t>>& edges,
                     const std::vector<index_t>& corners) {
    // Points are created before edges, so each edge pair indexes the points in the order given;
    // corners are added after the mesh is closed.
    BRepBuilder builder{model};
    const uuid& line = builder.add_line();
    {
        auto mesh = builder.line_mesh_builder(line);
        for (const auto& point : points) {
            const index_t v = mesh->create_point(point);
            builder.set_unique_vertex(test::line_vertex(line, v), builder.create_unique_vertex());
        }
        for (const auto& [v0, v1] : edges) {
            mesh->create_edge(v0, v1);
        }
    }
    for (const index_t v : corners) {
        test::add_corner_on(model, line, v);
    }
    return line;
}

// A straight line of two edges at height y between two corners.
const uuid& add_sound_line(BRep& model, double y) {
    // The middle vertex at 1.15 splits the line into two edges, with corners on vertices 0 and 2.
    return add_line(model, {point_at(0, y), point_at(LINE_LENGTH / 2, y), point_at(LINE_LENGTH, y)},
                    {{0, 1}, {1, 2}}, {0, 2});
}

// Makes the model's lines; returns them in line order.
using MakeLines = std::function<std::vector<uuid>(BRep&)>;

// Sound lines, with the one at `bad` made by `make_bad` instead.
MakeLines lines_with(index_t nb_lines, index_t bad, std::function<uuid(BRep&, double)> make_bad) {
    // Captures by value, so the returned function still works after lines_with returns. Lines lie
    // 2 apart in y. A bad index of nb_lines or more makes every line sound and never calls
    // make_bad, which lets callers pass an empty function.
    return [=](BRep& model) {
        std::vector<uuid> lines;
        for (index_t l = 0; l < nb_lines; ++l) {
            const double y = 2. * l;
            lines.push_back(l == bad ? make_bad(model, y) : add_sound_line(model, y));
        }
        return lines;
    };
}

// Everything remesh_lines may touch, and the input it must not.
struct States {
    // Each member is a ModelState string, compared by equality before and after a call.
    explicit States(const PreparedRemeshing& prepared)
        : input{ModelState::of(prepared.data.input)},
          background{ModelState::of(prepared.data.background)},
          output{ModelState::of(prepared.output)} {}

    std::string input;
    std::string background;
    std::string output;
};

std::vector<index_t> unique_vertices_of(const BRep& model, const Line<3>& line) {
    std::vector<index_t> result;
    for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
        // NO_ID in the result marks a vertex without a unique vertex.
        result.push_back(model.unique_vertex(test::line_vertex(line.id(), v)));
    }
    return result;
}

void expect_finite_output(const BRep& output) {
    for (const Line<3>& line : output.lines()) {
        for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
            EXPECT_TRUE(line.mesh().point(v).is_finite()) << line.id().string() << " " << v;
        }
    }
}

// One failed line among sound ones: its output stays empty, every other line is written, and
// only the lines before it in line order get their unique vertices.
void expect_one_failed_line(const PreparedRemeshing& prepared, const std::vector<uuid>& lines,
                            index_t failed) {
    for (index_t l = 0; l < lines.size(); ++l) {
        SCOPED_TRACE(l);
        const Line<3>& output_line = prepared.output_line(lines[l]);
        if (l == failed) {
            EXPECT_EQ(output_line.mesh().nb_vertices(), 0U);
            EXPECT_EQ(output_line.mesh().nb_edges(), 0U);
            continue;
        }
        ASSERT_EQ(output_line.mesh().nb_vertices(), POINTS_PER_LINE);
        EXPECT_EQ(output_line.mesh().nb_edges(), POINTS_PER_LINE - 1);
        const auto unique_vertices = unique_vertices_of(prepared.output, output_line);
        for (index_t v = 1; v + 1 < POINTS_PER_LINE; ++v) {
            EXPECT_EQ(unique_vertices[v] != NO_ID, l < failed) << v;
        }
    }
    expect_finite_output(prepared.output);
}

// Runs remesh_lines and checks that it throws E with a message that starts as given.
template <typename E>
void expect_remesh_throws(RemeshingData<BRep, 3>& data, const std::string& start) {
    // E is caught first, so it wins over std::exception when it derives from it; any other
    // std::exception fails the test with its message, and an exception outside std::exception is
    // not caught here.
    try {
        remesh_lines(data);
        ADD_FAILURE() << "remesh_lines returned";
    } catch (const E& error) {
        EXPECT_THAT(error.what(), StartsWith(start));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception: " << error.what();
    }
}

// Empties every output line mesh, as a host would before running again.
void empty_output_lines(BRep& output) {
    BRepBuilder builder{output};
    for (const Line<3>& line : output.lines()) {
        auto mesh = builder.line_mesh_builder(line.id());
        // Edges go first so that no edge still refers to a deleted vertex; the old-to-new map from
        // deleting vertices is passed on so the unique-vertex links drop the removed vertices.
        mesh->delete_edges(std::vector<bool>(line.mesh().nb_edges(), true));
        const auto old_to_new =
            mesh->delete_vertices(std::vector<bool>(line.mesh().nb_vertices(), true));
        builder.update_unique_vertices_after_clean(line.id(), old_to_new);
    }
}

// --- Misuse: output lines that are not empty when remesh_lines starts ---

struct MisuseCase {
    std::string name;
    // Writes into the output before the refused call.
    std::function<void(PreparedRemeshing&, const std::vector<uuid>&)> misuse;
    // The input line whose output copy is the first non-empty one in output order.
    index_t offending;
};

// Lets gtest name a case in its output instead of dumping its bytes.
void PrintTo(const MisuseCase& param, std::ostream* out) {
    *out << param.name;
}

class RemeshLinesMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(RemeshLinesMisuseTest, NonEmptyOutputLineIsRefusedBeforeAnythingIsWritten) {
    const auto& param = GetParam();
    BRep input;
    // A bad index of 3 out of 3 lines: all lines are sound, and the empty make_bad is never
    // called.
    const auto lines = lines_with(3, 3, {})(input);
    PreparedRemeshing prepared{input, SIZE};
    param.misuse(prepared, lines);
    // The snapshot is taken after the misuse, so it includes what the misuse wrote.
    const States before{prepared};

    const std::string offending = prepared.output_line(lines[param.offending]).id().string();
    expect_remesh_throws<CorvaneException>(
        prepared.data, "[remesh_lines] Line " + offending + " of the output model is not empty");

    // All three models must match the snapshots: the refusal comes before anything is written.
    const States after{prepared};
    EXPECT_EQ(after.input, before.input);
    EXPECT_EQ(after.output, before.output);
    EXPECT_EQ(after.background, before.background);
}

INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesMisuseTest,
    ::testing::Values(MisuseCase{"SecondRunOnTheSameRecord",
                                 [](PreparedRemeshing& prepared, const std::vector<uuid>&) {
                                     remesh_lines(prepared.data);
                                 },
                                 0},
                      MisuseCase{"HostWroteAVertexIntoTheLastLine",
                                 [](PreparedRemeshing& prepared, const std::vector<uuid>& lines) {
                                     BRepBuilder{prepared.output}
                                         .line_mesh_builder(prepared.output_line(lines[2]).id())
                                         ->create_point(point_at(1, 4));
                                 },
                                 2},
                      MisuseCase{"HostWroteAnEdgeIntoTheMiddleLine",
                                 [](PreparedRemeshing& prepared, const std::vector<uuid>& lines) {
                                     auto mesh = BRepBuilder{prepared.output}.line_mesh_builder(
                                         prepared.output_line(lines[1]).id());
                                     mesh->create_edge(mesh->create_point(point_at(0, 2)),
                                                       mesh->create_point(point_at(1, 2)));
                                 },
                                 1},
                      // A second run refused after a first that already failed on one line.
                      MisuseCase{"SecondRunAfterAFailedLine",
                                 [](PreparedRemeshing& prepared, const std::vector<uuid>& lines) {
                                     prepared.data.background_mapping.at(ComponentType{"Line"})
                                         .source_to_copy.erase(lines[0]);
                                     EXPECT_THROW(remesh_lines(prepared.data), std::out_of_range);
                                 },
                                 1}),
    [](const ::testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });

// Once the host has emptied the output lines again, a second run rebuilds them as the first did,
// from the attribute that the first run left and the second empties.
TEST(RemeshLinesMisuse, SecondRunOnEmptiedOutputLinesRebuildsThem) {
    const BRep input = samples::make_cube(3);
    const samples::GradedSizeField<3> metric{point_at(0.2, 0.1, 0.3), 0.05, 0.3, 0.2};
    PreparedRemeshing prepared{input, metric};
    const std::string input_state = ModelState::of(input);
    remesh_lines(prepared.data);
    std::vector<std::vector<Point<3>>> first_points;
    for (const Line<3>& line : prepared.output.lines()) {
        std::vector<Point<3>> points;
        for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
            points.push_back(line.mesh().point(v));
        }
        first_points.push_back(points);
    }
    // Empties the output lines again, so the second call is not refused.
    empty_output_lines(prepared.output);

    remesh_lines(prepared.data);

    EXPECT_EQ(ModelState::of(input), input_state);
    index_t l = 0;
    for (const Line<3>& line : prepared.output.lines()) {
        const index_t n = line.mesh().nb_vertices();
        ASSERT_EQ(n, first_points[l].size()) << l;
        for (index_t v = 0; v < n; ++v) {
            EXPECT_EQ(line.mesh().point(v), first_points[l][v]) << l << " " << v;
        }
        ++l;
    }
    // Each background edge lists the second run's points alone, each once.
    for (const Line<3>& input_line : input.lines()) {
        const EdgedCurve<3>& background = prepared.background_line(input_line.id()).mesh();
        const EdgedCurve<3>& output = prepared.output_line(input_line.id()).mesh();
        // The attribute is found by name on the background edges and cast to the remesher's type;
        // a failed cast gives null and stops the test.
        const auto attribute = std::dynamic_pointer_cast<detail::RemeshedLineAttribute>(
            background.edge_attribute_manager().find_attribute_base("remeshed_line_attribute"));
        ASSERT_TRUE(attribute);
        // Counts how often each output vertex index is listed; a leftover first-run entry would
        // push a count to 2 or an index out of range.
        std::vector<index_t> listed(output.nb_vertices(), 0);
        for (index_t e = 0; e < background.nb_edges(); ++e) {
            for (const auto& [point, index] : attribute->value_at(e)) {
                ASSERT_LT(index, listed.size());
                ++listed[index];
                EXPECT_EQ(point, output.point(index));
            }
        }
        EXPECT_EQ(listed, std::vector<index_t>(output.nb_vertices(), 1));
    }
    // Every vertex is bound again: the ends to their corners, inner ones each to a new one.
    for (const Line<3>& line : prepared.output.lines()) {
        const auto unique_vertices = unique_vertices_of(prepared.output, line);
        for (index_t v = 0; v < unique_vertices.size(); ++v) {
            ASSERT_NE(unique_vertices[v], NO_ID) << v;
            // Only the first and last vertices are ends; they must be linked to a Corner, and
            // inner ones to no corner.
            const bool end = v == 0 || v + 1 == unique_vertices.size();
            EXPECT_EQ(prepared.output.has_mesh_component_vertices(unique_vertices[v],
                                                                  ComponentType{"Corner"}),
                      end)
                << v;
            if (!end) {
                // An inner vertex linked to exactly one component vertex, itself, got a new unique
                // vertex of its own.
                EXPECT_EQ(prepared.output.nb_mesh_component_vertices(unique_vertices[v]), 1U);
            }
        }
    }
}

// --- Non-finite points: the line fails instead of writing them ---

struct NonFiniteCase {
    std::string name;
    // The points of the bad line, at height y, joined in order between corners at both ends.
    std::function<std::vector<Point<3>>(double)> points;
    // Position of the bad line among the three lines.
    index_t bad;
    // Text that follows the line id in the expected message.
    const char* message;
};

void PrintTo(const NonFiniteCase& param, std::ostream* out) {
    *out << param.name;
}

class RemeshLinesNonFiniteTest : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(RemeshLinesNonFiniteTest, LineFailsAndNoNonFinitePointIsWritten) {
    const auto& param = GetParam();
    BRep input;
    // The bad line gets its edges in point order and corners on its first and last point.
    const auto lines = lines_with(3, param.bad, [&param](BRep& model, double y) {
        const auto points = param.points(y);
        std::vector<std::pair<index_t, index_t>> edges;
        for (index_t v = 0; v + 1 < points.size(); ++v) {
            edges.emplace_back(v, v + 1);
        }
        return add_line(model, points, edges, {0, static_cast<index_t>(points.size() - 1)});
    })(input);
    PreparedRemeshing prepared{input, SIZE};
    const std::string input_state = ModelState::of(input);

    // The expected message starts with the bad line's input id.
    expect_remesh_throws<CorvaneException>(
        prepared.data, "[LineRemesher] Line " + lines[param.bad].string() + param.message);

    EXPECT_EQ(ModelState::of(input), input_state);
    expect_one_failed_line(prepared, lines, param.bad);
}

constexpr const char* PASSES_THROUGH = " passes through a non-finite point (";
constexpr const char* WOULD_GET = " would get a non-finite point (";

INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesNonFiniteTest,
    ::testing::Values(
        NonFiniteCase{"NaNInnerVertex",
                      [](double y) {
                          return std::vector<Point<3>>{point_at(0, y), point_at(1, NOT_A_NUMBER),
                                                       point_at(LINE_LENGTH, y)};
                      },
                      1, PASSES_THROUGH},
        NonFiniteCase{"NaNOnTheFirstCorner",
                      [](double y) {
                          return std::vector<Point<3>>{point_at(NOT_A_NUMBER, y), point_at(1, y),
                                                       point_at(LINE_LENGTH, y)};
                      },
                      0, PASSES_THROUGH},
        // Near the end, past the last point that the walk places.
        NonFiniteCase{"NaNInnerVertexNearTheEnd",
                      [](double y) {
                          return std::vector<Point<3>>{point_at(0, y), point_at(2.2, y),
                                                       point_at(2.25, y, NOT_A_NUMBER),
                                                       point_at(LINE_LENGTH, y)};
                      },
                      2, PASSES_THROUGH},
        NonFiniteCase{"InfiniteInnerVertex",
                      [](double y) {
                          return std::vector<Point<3>>{point_at(0, y), point_at(INFINITE, y),
                                                       point_at(LINE_LENGTH, y)};
                      },
                      1, PASSES_THROUGH},
        NonFiniteCase{"NegativeInfiniteOnTheLastCorner",
                      [](double y) {
                          return std::vector<Point<3>>{point_at(0, y), point_at(1, y),
                                                       point_at(LINE_LENGTH, y, -INFINITE)};
                      },
                      2, PASSES_THROUGH},
        // Finite ends whose distance overflows: the even spacing's middle is not finite.
        NonFiniteCase{"LengthBeyondTheLargestDouble",
                      [](double y) {
                          // Each end is finite, but their distance, 2 x max, overflows to
                          // infinity.
                          const double far = std::numeric_limits<double>::max();
                          return std::vector<Point<3>>{point_at(-far, y), point_at(far, y)};
                      },
                      1, WOULD_GET}),
    [](const ::testing::TestParamInfo<NonFiniteCase>& info) { return info.param.name; });

// A corner of a sample cube moved to a NaN point: every line through it fails, and the first of
// them in line order is reported.
TEST(RemeshLinesNonFinite, SampleCubeWithANaNCorner) {
    BRep input = samples::make_cube(2);
    const Corner<3>& corner = *input.corners().begin();
    {
        BRepBuilder builder{input};
        // Every mesh component vertex that shares the corner's unique vertex is moved to the NaN
        // point; components other than corners and lines are treated as surfaces.
        const index_t unique_vertex =
            input.unique_vertex(MeshComponentVertex{corner.component_id(), 0});
        const Point<3> nan_point{{NOT_A_NUMBER, 0., 0.}};
        for (const auto& vertex : input.mesh_component_vertices(unique_vertex)) {
            const std::string& type = vertex.component.type.get();
            if (type == "Corner") {
                builder.corner_mesh_builder(vertex.component.id)
                    ->set_point(vertex.vertex, nan_point);
            } else if (type == "Line") {
                builder.line_mesh_builder(vertex.component.id)->set_point(vertex.vertex, nan_point);
            } else {
                builder.surface_mesh_builder(vertex.component.id)
                    ->set_point(vertex.vertex, nan_point);
            }
        }
    }
    std::string first_failed;
    // The first line in input order that has the corner as boundary is the one whose failure the
    // call must report.
    for (const Line<3>& line : input.lines()) {
        if (input.is_boundary(corner.id(), line.id())) {
            first_failed = line.id().string();
            break;
        }
    }
    const samples::ConstantSizeField<3> metric{0.3};
    PreparedRemeshing prepared{input, metric};
    const std::string input_state = ModelState::of(input);

    expect_remesh_throws<CorvaneException>(prepared.data,
                                           "[LineRemesher] Line " + first_failed + PASSES_THROUGH);

    EXPECT_EQ(ModelState::of(input), input_state);
    expect_finite_output(prepared.output);
    index_t nb_empty = 0;
    for (const Line<3>& line : prepared.output.lines()) {
        nb_empty += line.mesh().nb_vertices() == 0 ? 1 : 0;
    }
    // The test expects three empty output lines, the lines through the moved corner.
    EXPECT_EQ(nb_empty, 3U);
}

// --- Walk coverage: a line mesh that is not one chain between its ends ---

struct WalkCase {
    std::string name;
    std::vector<Point<3>> points;
    std::vector<std::pair<index_t, index_t>> edges;
    std::vector<index_t> corners;
};

void PrintTo(const WalkCase& param, std::ostream* out) {
    *out << param.name;
}

class RemeshLinesWalkCoverageTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(RemeshLinesWalkCoverageTest, LineThatIsNotOneChainFails) {
    const auto& param = GetParam();
    BRep input;
    // The bad line is the middle one, so one sound line comes before it and one after.
    constexpr index_t bad = 1;
    const auto lines = lines_with(3, bad, [&param](BRep& model, double y) {
        std::vector<Point<3>> points = param.points;
        for (auto& point : points) {
            // Shifts the case's points to the line's height.
            point = point + point_at(0, y);
        }
        return add_line(model, points, param.edges, param.corners);
    })(input);
    PreparedRemeshing prepared{input, SIZE};
    const std::string input_state = ModelState::of(input);

    expect_remesh_throws<CorvaneException>(
        prepared.data,
        "[LineRemesher] Line " + lines[bad].string() + " is not a single chain between its ends");

    EXPECT_EQ(ModelState::of(input), input_state);
    expect_one_failed_line(prepared, lines, bad);
}

// Each mesh holds a second piece, a separate loop or a branch, so its edges do not form one chain
// between its ends.
INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesWalkCoverageTest,
    ::testing::Values(
        WalkCase{"TwoPiecesBetweenCorners",
                 {point_at(0), point_at(1), point_at(2), point_at(0, 0.5), point_at(2, 0.5)},
                 {{0, 1}, {1, 2}, {3, 4}},
                 {0, 2}},
        WalkCase{"TwoPiecesWithoutCorner",
                 {point_at(0), point_at(2), point_at(0, 0.5), point_at(2, 0.5)},
                 {{0, 1}, {2, 3}},
                 {}},
        WalkCase{"ChainAndASeparateLoop",
                 {point_at(0), point_at(2), point_at(0, 0.5), point_at(1, 0.5), point_at(0.5, 0.9)},
                 {{0, 1}, {2, 3}, {3, 4}, {4, 2}},
                 {0, 1}},
        WalkCase{"TwoLoopsWithoutCorner",
                 {point_at(0), point_at(1), point_at(0.5, 0.5), point_at(1.5), point_at(2.5),
                  point_at(2, 0.5)},
                 {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}},
                 {}},
        // The walk turns into the third arm at the branch.
        WalkCase{"BranchBetweenCorners",
                 {point_at(0), point_at(1), point_at(2), point_at(1, 1)},
                 {{0, 1}, {1, 2}, {1, 3}},
                 {0, 2}},
        // The walk passes the branch on its way and misses the third arm.
        WalkCase{"BranchPassedBy",
                 {point_at(0), point_at(1), point_at(2), point_at(1, 1)},
                 {{0, 1}, {1, 3}, {1, 2}},
                 {0, 2}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// --- Progress listener that throws ---

enum class Notification { started, incremented, ended };

struct ListenerFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws only at the chosen notification and only when the message is "Remeshing Lines"; it
// ignores every other call.
class ThrowingListener final : public ProgressListener {
public:
    explicit ThrowingListener(Notification fails) : fails_(fails) {}

    void started(const uuid& /*logger*/, const std::string& message, index_t /*steps*/) override {
        fail_at(Notification::started, message);
    }
    void incremented(const uuid& /*logger*/, const std::string& message, index_t /*current*/,
                     index_t /*steps*/) override {
        fail_at(Notification::incremented, message);
    }
    void ended(const uuid& /*logger*/, const std::string& message, index_t /*current*/,
               index_t /*steps*/) override {
        fail_at(Notification::ended, message);
    }

private:
    void fail_at(Notification notification, const std::string& message) const {
        if (notification == fails_ && message == "Remeshing Lines") {
            // The enum's integer (0 for started, 1 for incremented, 2 for ended) ends the message,
            // so the test can match it.
            throw ListenerFailure{"listener failed at " +
                                  std::to_string(static_cast<int>(notification))};
        }
    }

    Notification fails_;
};

enum class Outcome { returns, listener_failure, null_length, not_empty };

struct ListenerCase {
    std::string name;
    Notification fails;
    // Makes the middle line of null length.
    bool null_length_line;
    Outcome outcome;
    // Writes a vertex into the last output line before the call.
    bool non_empty_output{false};
};

void PrintTo(const ListenerCase& param, std::ostream* out) {
    *out << param.name;
}

class RemeshLinesListenerTest : public ::testing::TestWithParam<ListenerCase> {};

TEST_P(RemeshLinesListenerTest, StartAndIncrementFailuresReachTheCallerEndFailuresAreDropped) {
    const auto& param = GetParam();
    BRep input;
    // With null_length_line, the middle line is two coincident points at (1, y) joined by one edge
    // between corners; otherwise a bad index of 3 keeps all three lines sound.
    const auto lines = lines_with(3, param.null_length_line ? 1 : 3, [](BRep& model, double y) {
        return add_line(model, {point_at(1, y), point_at(1, y)}, {{0, 1}}, {0, 1});
    })(input);
    PreparedRemeshing prepared{input, SIZE};
    if (param.non_empty_output) {
        BRepBuilder{prepared.output}
            .line_mesh_builder(prepared.output_line(lines[2]).id())
            ->create_point(point_at(1, 4));
    }
    const States before{prepared};
    const ListenerScope scope{std::make_shared<ThrowingListener>(param.fails)};

    switch (param.outcome) {
        case Outcome::returns:
            remesh_lines(prepared.data);
            break;
        case Outcome::listener_failure:
            expect_remesh_throws<ListenerFailure>(
                prepared.data,
                "listener failed at " + std::to_string(static_cast<int>(param.fails)));
            break;
        case Outcome::null_length:
            expect_remesh_throws<CorvaneException>(prepared.data,
                                                   "[LineRemesher] Found a Line of null length");
            break;
        case Outcome::not_empty:
            expect_remesh_throws<CorvaneException>(
                prepared.data, "[remesh_lines] Line " +
                                   prepared.output_line(lines[2]).id().string() +
                                   " of the output model is not empty");
            break;
    }

    EXPECT_EQ(ModelState::of(input), before.input);
    // The not_empty case also names started, so it falls in this branch too: its refusal leaves
    // every model as it was.
    if (param.fails == Notification::started) {
        // Nothing was spawned.
        EXPECT_EQ(ModelState::of(prepared.output), before.output);
        EXPECT_EQ(ModelState::of(prepared.data.background), before.background);
    } else if (param.fails == Notification::incremented) {
        // Every line failed after writing its mesh: none got its unique vertices.
        EXPECT_EQ(prepared.output.nb_unique_vertices(), prepared.data.input.nb_corners());
        for (const uuid& line : lines) {
            EXPECT_EQ(prepared.output_line(line).mesh().nb_vertices(), POINTS_PER_LINE);
        }
    } else if (param.null_length_line) {
        expect_one_failed_line(prepared, lines, 1);
    } else {
        // Reached only by ThrowsAtEnd: the end failure is dropped, and the output must be complete
        // and pass check_model.
        for (const uuid& line : lines) {
            EXPECT_EQ(prepared.output_line(line).mesh().nb_vertices(), POINTS_PER_LINE);
        }
        const auto report = samples::check_model(prepared.output);
        EXPECT_TRUE(report.valid()) << report.string();
    }
}

INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesListenerTest,
    ::testing::Values(
        ListenerCase{"ThrowsAtStart", Notification::started, false, Outcome::listener_failure},
        ListenerCase{"ThrowsAtIncrement", Notification::incremented, false,
                     Outcome::listener_failure},
        ListenerCase{"ThrowsAtEnd", Notification::ended, false, Outcome::returns},
        // The end is reported while the line's failure unwinds: that failure reaches the caller.
        ListenerCase{"ThrowsAtEndAfterAFailedLine", Notification::ended, true,
                     Outcome::null_length},
        // A refused call reports no start: the listener would throw at it.
        ListenerCase{"ThrowsAtStartOfACallRefusedForANonEmptyOutputLine", Notification::started,
                     false, Outcome::not_empty, true}),
    [](const ::testing::TestParamInfo<ListenerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zelvar
