/*
 * Tests detail::Splitter, which splits triangle edges longer than twice the wanted length at their
 * midpoints and then cleans edges, lines and triangles. Substitute modifiers record or script each
 * split_edge call and each cleanup event in static vectors. A fixture clears those vectors before
 * every test, so a test can check the order of splits, which polygons are re-examined, and that a
 * failure skips the cleanup. Other tests build TriangleToSplit records directly and check the
 * chosen longest edge, its length and its midpoint, including ties, coincident vertices and the
 * ends of the double range. The last test runs the real modifiers on sample models and checks
 * validity, refinement, and that areas and lengths are kept.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

#include <zelvar/samples/refinement_measures.h>
#include <zelvar/samples/sample_models.h>

#include "core_test_support.h"
#include "splitter_impl.h"

namespace zelvar {
namespace {

using test::add_triangulated_surface;
using test::constant_metric;
using test::FunctionMetric;
using test::Triangles;

// One recorded split request: the surface's id, the polygon edge, and the point the splitter asked
// to split at.
struct SplitCall {
    uuid surface;
    PolygonEdge edge;
    Point3D point;
};

// Splits through the real modifier and records what the splitter asks of it.
class RecordingModifier {
public:
    // Wraps a real modifier on the same model, so the splits really change the mesh the splitter
    // goes on reading.
    explicit RecordingModifier(BRep& model) : modifier_(model) {}

    BRepSplitPolygonEdgeInfo split_edge(const Surface<3>& surface, const PolygonEdge& edge,
                                        const Point3D& point) {
        // The call is recorded before it is forwarded, so it is listed even when the real split
        // throws.
        calls().push_back({surface.id(), edge, point});
        return modifier_.split_edge(surface, edge, point);
    }
    void clean_edges_lines() {
        events().push_back("clean_edges_lines");
        modifier_.clean_edges_lines();
    }
    void clean_triangles_surfaces() {
        events().push_back("clean_triangles_surfaces");
        modifier_.clean_triangles_surfaces();
    }

    // The test never holds the modifier instance itself, so calls are read through this static
    // storage. The storage is shared by every instance and persists until reset is called.
    static std::vector<SplitCall>& calls() {
        static std::vector<SplitCall> recorded;
        return recorded;
    }
    static std::vector<std::string>& events() {
        static std::vector<std::string> recorded;
        return recorded;
    }
    static void reset() {
        calls().clear();
        events().clear();
    }

private:
    BRepGeometricModifier modifier_;
};

using RecordingSplitter = detail::Splitter<BRep, RecordingModifier, 3>;
using BRepSplitter = detail::Splitter<BRep, BRepGeometricModifier, 3>;

class SplitterTest : public ::testing::Test {
protected:
    // Clears the records left by earlier tests; within a test they keep accumulating unless reset
    // is called explicitly.
    void SetUp() override { RecordingModifier::reset(); }
};

const std::vector<Point3D> right_triangle{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};

// Each of the four surfaces holds the same triangle, so all four candidates have the same key. The
// expected order 0, 2, 1, 3 is the heap's order for equal keys, not the order the surfaces were
// added.
TEST_F(SplitterTest, EqualLengthsComeOffInHeapOrderAndLongerFirst) {
    BRep model;
    std::vector<uuid> surfaces;
    for (int i = 0; i < 4; ++i) {
        surfaces.push_back(add_triangulated_surface(model, right_triangle, {{0, 1, 2}}));
    }
    // The hypotenuse (sqrt 2) exceeds 1.2; the halves' longest edges (1) do not.
    const auto metric = constant_metric<3>(0.6);
    // With 0.6, twice the wanted length is 1.2, so each surface gets exactly one split.
    RecordingSplitter{model, metric}.split();
    const auto& calls = RecordingModifier::calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::vector<uuid> expected{surfaces[0], surfaces[2], surfaces[1], surfaces[3]};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].surface, expected[i]) << i;
        EXPECT_EQ(calls[i].edge, PolygonEdge(0, 1));
        EXPECT_EQ(calls[i].point, Point3D({0.5, 0.5, 0}));
    }

    RecordingModifier::reset();
    BRep graded;
    const uuid& small = add_triangulated_surface(graded, right_triangle, {{0, 1, 2}});
    const uuid& big =
        add_triangulated_surface(graded, {{{0, 0, 0}}, {{1.1, 0, 0}}, {{0, 1.1, 0}}}, {{0, 1, 2}});
    RecordingSplitter{graded, metric}.split();
    ASSERT_GE(RecordingModifier::calls().size(), 2u);
    EXPECT_EQ(RecordingModifier::calls()[0].surface, big);
    EXPECT_EQ(RecordingModifier::calls()[1].surface, small);
}

TEST_F(SplitterTest, ExactlyTwiceTheWantedLengthIsNotSplit) {
    // Edge 0 is 4 long; its halves' longest edges are sqrt(5).
    const std::vector<Point3D> points{{{0, 0, 0}}, {{4, 0, 0}}, {{2, 1, 0}}};
    const double half_root_five = std::sqrt(5.0) / 2.0;
    struct Case {
        double first;
        double elsewhere;
        std::size_t splits;
    };
    // With first = 2.0, 4 is not more than 4, so there are 0 splits. Just below 2.0 gives one
    // split, and 1e9 stops the halves from splitting. The halves' longest edge, sqrt 5 with
    // midpoint (1, 0.5, 0), equals twice sqrt(5)/2, so it is kept (1 split); just below that, both
    // halves split too (3 splits).
    for (const Case& c : std::vector<Case>{{2.0, 1.0, 0},
                                           {std::nextafter(2.0, 0.0), 1e9, 1},
                                           {1.0, half_root_five, 1},
                                           {1.0, std::nextafter(half_root_five, 0.0), 3}}) {
        RecordingModifier::reset();
        BRep model;
        add_triangulated_surface(model, points, {{0, 1, 2}});
        const FunctionMetric<3> metric{[&c](const Point3D& p) {
            return p == Point3D({2, 0, 0}) ? c.first : c.elsewhere;
        }};
        RecordingSplitter{model, metric}.split();
        EXPECT_EQ(RecordingModifier::calls().size(), c.splits) << c.first << " " << c.elsewhere;
    }
}

TEST_F(SplitterTest, RecordTakesTheLowestOfEqualLongestEdges) {
    BRep model;
    const uuid& id =
        add_triangulated_surface(model,
                                 {{{0, 0, 0}},
                                  {{2, 0, 0}},
                                  {{1, std::sqrt(3.0), 0}},
                                  {{0, 0, 0}},
                                  {{1, 0, 0}},
                                  {{0, 2, 0}},
                                  {{1, 5, 0}},
                                  {{3, 3, 3}},
                                  {{3, 3, 3}},
                                  {{3, 3, 3}}},
                                 {{0, 1, 2}, {3, 4, 5}, {4, 5, 3}, {0, 1, 6}, {7, 8, 9}});
    // Triangle 1 has edges 1, sqrt 5 and 2, so edge 1 is longest. Triangle 2 has the same vertices
    // rotated, so the same edge is local edge 0. Triangle 3 has edges 2, sqrt 26 and sqrt 26, and
    // the tie goes to edge 1.
    const auto& mesh = model.surface(id).mesh<TriangulatedSurface<3>>();
    struct Case {
        index_t polygon;
        local_index_t edge;
        double length;
        Point3D split_point;
    };
    for (const Case& c : std::vector<Case>{{1, 1, std::sqrt(5.0), {{0.5, 1, 0}}},
                                           {2, 0, std::sqrt(5.0), {{0.5, 1, 0}}},
                                           {3, 1, std::sqrt(26.0), {{1.5, 2.5, 0}}}}) {
        // The record is built from the surface id, the mesh and a polygon index; it holds the
        // longest edge, that edge's length and its midpoint.
        const RecordingSplitter::TriangleToSplit record{id, mesh, c.polygon};
        EXPECT_EQ(record.surface_id, id);
        EXPECT_EQ(record.edge, PolygonEdge(c.polygon, c.edge)) << c.polygon;
        EXPECT_EQ(record.length, c.length);
        EXPECT_EQ(record.split_point, c.split_point);
    }
    // Equilateral up to rounding: the first strictly longer edge wins.
    const RecordingSplitter::TriangleToSplit equilateral{id, mesh, 0};
    EXPECT_EQ(equilateral.edge.polygon_id, 0u);
    EXPECT_NEAR(equilateral.length, 2.0, 1e-12);
    // Coincident vertices: no edge, length 0, split point on the triangle's vertex 0.
    const RecordingSplitter::TriangleToSplit flat{id, mesh, 4};
    EXPECT_EQ(flat.length, 0.0);
    EXPECT_EQ(flat.edge, PolygonEdge{});
    EXPECT_EQ(flat.split_point, Point3D({3, 3, 3}));
    // ... and is never queued under a positive size field.
    const auto metric = constant_metric<3>(1e-3);
    RecordingModifier::reset();
    BRep degenerate;
    add_triangulated_surface(degenerate, {{{3, 3, 3}}, {{3, 3, 3}}, {{3, 3, 3}}}, {{0, 1, 2}});
    RecordingSplitter{degenerate, metric}.split();
    EXPECT_TRUE(RecordingModifier::calls().empty());
}

// Near the top, a plain sum of the x coordinates (2.6e308) would exceed the largest double, about
// 1.8e308. In the subnormal case, halving each end first gives 2d instead of 3d. The record must
// produce the right midpoint in both cases.
TEST_F(SplitterTest, RecordAtBothEndsOfTheRangeOfDoubles) {
    const double d = std::numeric_limits<double>::denorm_min();
    struct Case {
        std::string name;
        std::vector<Point3D> points;
        double length;
        Point3D split_point;
    };
    // Edge 0 is the longest in each.
    const std::vector<Case> cases{
        {"near the largest double",
         {{{1e308, 0, 0}}, {{1.6e308, 0, 0}}, {{1.3e308, 2e307, 0}}},
         6e307,
         {{1.3e308, 0, 0}}},
        {"near the lowest double",
         {{{-1e308, 0, 0}}, {{-1.6e308, 0, 0}}, {{-1.3e308, -2e307, 0}}},
         6e307,
         {{-1.3e308, 0, 0}}},
        // The midpoint of the sum, not the sum of the halves (2d).
        {"subnormal", {{{d, 0, 0}}, {{5 * d, 0, 0}}, {{3 * d, d, 0}}}, 4 * d, {{3 * d, 0, 0}}},
    };
    const double epsilon = std::numeric_limits<double>::epsilon();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model;
        const uuid& id = add_triangulated_surface(model, c.points, {{0, 1, 2}});
        const RecordingSplitter::TriangleToSplit record{
            id, model.surface(id).mesh<TriangulatedSurface<3>>(), 0};
        EXPECT_EQ(record.edge, PolygonEdge(0, 0));
        // The tolerance is relative, 4 epsilons of the expected value; for the subnormal case 4 *
        // epsilon * 4d rounds to 0, so the length must match exactly.
        EXPECT_NEAR(record.length, c.length, 4 * epsilon * c.length);
        for (local_index_t i = 0; i < 3; ++i) {
            const double expected = c.split_point.value(i);
            EXPECT_NEAR(record.split_point.value(i), expected, 4 * epsilon * std::fabs(expected))
                << record.split_point;
        }
    }
}

TEST_F(SplitterTest, NotANumberQueuesAtTheStartOnly) {
    BRep model;
    const uuid& id = add_triangulated_surface(model, right_triangle, {{0, 1, 2}});
    const auto metric = constant_metric<3>(std::numeric_limits<double>::quiet_NaN());
    // With a NaN wanted length, the triangle is split exactly once and its halves are not split
    // again, leaving 2 polygons.
    RecordingSplitter{model, metric}.split();
    EXPECT_EQ(RecordingModifier::calls().size(), 1u);
    EXPECT_EQ(model.surface(id).mesh().nb_polygons(), 2u);
}

TEST_F(SplitterTest, ModelWithoutSurfacesOrPolygonsStillCleans) {
    BRep empty;
    const auto metric = constant_metric<3>(0.1);
    // Both models still call both cleanups in order, edges and lines before triangles and
    // surfaces, once per split() call, without asking the metric anything.
    RecordingSplitter{empty, metric}.split();
    BRep no_polygons;
    BRepBuilder{no_polygons}.add_surface();
    RecordingSplitter{no_polygons, metric}.split();
    EXPECT_TRUE(RecordingModifier::calls().empty());
    EXPECT_EQ(RecordingModifier::events(),
              (std::vector<std::string>{"clean_edges_lines", "clean_triangles_surfaces",
                                        "clean_edges_lines", "clean_triangles_surfaces"}));
    EXPECT_EQ(metric.calls(), 0u);
}

TEST_F(SplitterTest, FailuresLeaveSplitWithoutCleaning) {
    const auto polygonal = [] {
        BRep model;
        BRepBuilder builder{model};
        add_triangulated_surface(model, right_triangle, {{0, 1, 2}});
        const uuid& id = builder.add_surface(SurfaceMeshKind::polygonal);
        auto mesh = builder.polygonal_surface_mesh_builder(id);
        for (const auto& point : right_triangle) {
            mesh->create_point(point);
        }
        mesh->create_polygon({0, 1, 2});
        return model;
    };
    {
        BRep model = polygonal();
        const auto metric = constant_metric<3>(0.01);
        // A polygonal surface next to a triangulated one makes split() throw std::bad_cast.
        EXPECT_THROW(RecordingSplitter(model, metric).split(), std::bad_cast);
    }
    struct Case {
        double length;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{{0.0, "[Splitter] Target length must be positive"},
                                           {-1.0, "[Splitter] Target length must be positive"}}) {
        BRep model;
        add_triangulated_surface(model, right_triangle, {{0, 1, 2}});
        const auto metric = constant_metric<3>(c.length);
        try {
            RecordingSplitter{model, metric}.split();
            ADD_FAILURE() << "no failure for " << c.length;
        } catch (const CorvaneException& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
    // Positive at the start, zero when a split asks to re-examine.
    {
        BRep model;
        add_triangulated_surface(model, right_triangle, {{0, 1, 2}});
        const FunctionMetric<3> metric{[](const Point3D& p) {
            return p == Point3D({0.5, 0.5, 0}) ? 0.1 : 0.0;
        }};
        // Calls are not reset between these cases, so a count of 1 here also shows that the
        // earlier failing cases split nothing.
        EXPECT_THROW(RecordingSplitter(model, metric).split(), CorvaneException);
        EXPECT_EQ(RecordingModifier::calls().size(), 1u);
    }
    // None of the failures reached either cleanup event.
    EXPECT_TRUE(RecordingModifier::events().empty());
}

TEST_F(SplitterTest, SecondSplitExaminesEveryTriangleAgain) {
    BRep model;
    add_triangulated_surface(model, right_triangle, {{0, 1, 2}});
    double scale = 0.3;
    const FunctionMetric<3> metric{[&scale](const Point3D&) { return scale; }};
    BRepSplitter splitter{model, metric};
    splitter.split();
    const auto first_polygons = model.surfaces().begin()->mesh().nb_polygons();
    EXPECT_LE(samples::largest_split_ratio(model, metric), 1.0);
    // The same splitter runs again on its already refined model: with the same wanted length
    // nothing is split, and after lowering it to 0.05 every triangle is examined again.
    splitter.split();
    EXPECT_EQ(model.surfaces().begin()->mesh().nb_polygons(), first_polygons);
    scale = 0.05;
    splitter.split();
    EXPECT_GT(model.surfaces().begin()->mesh().nb_polygons(), 4 * first_polygons);
    EXPECT_LE(samples::largest_split_ratio(model, metric), 1.0);
}

// Answers each split with a hand-made result, to see which polygons the splitter re-examines.
class ScriptedModifier {
public:
    // Ignores the model. Only the first split_edge call returns a non-empty result; every later
    // call returns an empty one, so only the first split leads to re-examination.
    explicit ScriptedModifier(BRep& /*model*/) {}

    BRepSplitPolygonEdgeInfo split_edge(const Surface<3>& surface, const PolygonEdge& edge,
                                        const Point3D&) {
        polygons().push_back(edge.polygon_id);
        BRepSplitPolygonEdgeInfo info;
        if (polygons().size() == 1) {
            info.surface_order.push_back(surface.id());
            // The pairs (1, 1) and (0, 1) go in the first list and (2, 0) in the second; the test
            // below checks that the first polygon of each pair whose two numbers differ is
            // re-examined.
            auto& record = info.surfaces[surface.id()].emplace_back();
            record.first.polygons.emplace_back(1, 1);
            record.first.polygons.emplace_back(0, 1);
            record.second.polygons.emplace_back(2, 0);
        }
        return info;
    }
    void clean_edges_lines() {}
    void clean_triangles_surfaces() {}

    static std::vector<index_t>& polygons() {
        static std::vector<index_t> split;
        return split;
    }
};

TEST_F(SplitterTest, ReExaminesTheFirstPolygonOfEveryPairThatDiffers) {
    BRep model;
    add_triangulated_surface(
        model, {{{0, 0, 0}}, {{4, 0, 0}}, {{2, 1, 0}}, {{4, 1, 0}}, {{8, 1, 0}}, {{0, 2, 0}}},
        {{0, 1, 2}, {1, 3, 2}, {3, 4, 5}});
    // At the start only polygon 0 (edge 0, midpoint (2, 0, 0)) needs a split.
    const FunctionMetric<3> metric{[](const Point3D& p) {
        // Before any split, only polygon 0's longest edge (4 long, midpoint (2, 0, 0)) gets 1.0,
        // and 4 > 2; the other polygons see 100. After the first split every wanted length is 0.1,
        // so every re-examined polygon is queued again.
        if (ScriptedModifier::polygons().empty()) {
            return p == Point3D({2, 0, 0}) ? 1.0 : 100.0;
        }
        return 0.1;
    }};
    ScriptedModifier::polygons().clear();
    // The scripted modifier leaves the mesh untouched, so polygon 2's longest edge (sqrt 65 ≈
    // 8.06) still beats polygon 0's edge (4) when both are queued again.
    detail::Splitter<BRep, ScriptedModifier, 3>{model, metric}.split();
    // Pair (1, 1) is skipped; (0, 1) re-examines 0, (2, 0) re-examines 2: the longer (2) first.
    EXPECT_EQ(ScriptedModifier::polygons(), (std::vector<index_t>{0, 2, 0}));
}

// Every surface's area and every line's length, in the model's order.
template <typename Model>
std::vector<double> measures(const Model& model) {
    std::vector<double> result;
    for (const auto& surface : model.surfaces()) {
        result.push_back(samples::surface_area(surface));
    }
    for (const auto& line : model.lines()) {
        result.push_back(samples::line_length(line));
    }
    return result;
}

// The model is taken by value, so each call refines its own copy. Every area and length must stay
// within 1e-12 of its relative value after the splits.
template <typename Model, typename Modifier, index_t dim>
void expect_refined(Model model, const Metric<dim>& metric, const std::string& name) {
    SCOPED_TRACE(name);
    const auto before = measures(model);
    detail::Splitter<Model, Modifier, dim>{model, metric}.split();
    EXPECT_LE(samples::largest_split_ratio(model, metric), 1.0);
    const auto report = samples::check_model(model);
    EXPECT_TRUE(report.valid()) << report.string();
    const auto after = measures(model);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i], before[i], 1e-12 * before[i]) << i;
    }
}

// Each sample model is run under both a constant and a graded size field, for BRep in 3D and for a
// Section in 2D.
TEST(SplitterOnSamples, RefinesConformallyAndKeepsAreasAndLengths) {
    const samples::ConstantSizeField<3> constant{0.09};
    const samples::GradedSizeField<3> graded{Point3D{{0, 0, 0}}, 0.02, 0.3, 0.4};
    for (const Metric<3>* metric :
         {static_cast<const Metric<3>*>(&constant), static_cast<const Metric<3>*>(&graded)}) {
        expect_refined<BRep, BRepGeometricModifier, 3>(samples::make_cube(2), *metric, "cube");
        expect_refined<BRep, BRepGeometricModifier, 3>(samples::make_fins(2), *metric, "fins");
        expect_refined<BRep, BRepGeometricModifier, 3>(samples::make_closed_lines(8), *metric,
                                                       "closed lines");
        expect_refined<BRep, BRepGeometricModifier, 3>(samples::make_reference_grid(3), *metric,
                                                       "reference grid");
    }
    const samples::ConstantSizeField<2> constant_2d{0.07};
    const samples::GradedSizeField<2> graded_2d{Point2D{{1, 0.5}}, 0.01, 0.2, 0.3};
    for (const Metric<2>* metric :
         {static_cast<const Metric<2>*>(&constant_2d), static_cast<const Metric<2>*>(&graded_2d)}) {
        expect_refined<Section, SectionGeometricModifier, 2>(samples::make_square_blocks(2, 2, 2),
                                                             *metric, "section");
    }
}

}  // namespace
}  // namespace zelvar
