#include <algorithm>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/line3d/relax_lines.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/model_checker.h>

#include "line_common.h"
#include "line_relaxer.h"
#include "relax_test_support.h"

namespace zelvar {
namespace {

using Relaxer = detail::LineRelaxer<BRep, BRepGeometricModifier, 3>;
using Queue = std::deque<std::pair<index_t, index_t>>;
using test::px;

void expect_retired(const Relaxer& relaxer, index_t vertex) {
    EXPECT_TRUE(relaxer.fixed_attribute->value_at(vertex)) << vertex;
    EXPECT_EQ(relaxer.stamp_attribute->value_at(vertex), RETIRED_STAMP) << vertex;
}

struct CollapseCase {
    const char* name;
    test::LineDescription line;
    index_t vertex;
    // The vertex the collapse keeps (the far end of the collapsed edge) and the queue after.
    index_t far;
    Queue queue;
    // Vertices retired besides the two ends.
    std::vector<index_t> also_retired;
};

// Free end 0 at x = 0, vertex 1 at 0.3, vertex 2 at 0.5, corner 3 at 5; wanted length 1, so
// both edges of vertex 1 are short (0.3 and 0.2).
TEST(LineRelaxerCollapse, CollapsesTheFirstShortEdgeOntoItsFarEnd) {
    const std::vector<Point<3>> points{px(0), px(0.3), px(0.5), px(5)};
    const std::vector<CollapseCase> cases{
        // The touched vertices (the kept one first, then the far end of the re-attached edge)
        // are queued before both ends are retired.
        {"first listed edge leads to vertex 0", {points, {3}, {}}, 1, 0, {{0, 2}, {2, 2}}, {}},
        {"first listed edge leads to vertex 2",
         {points, {3}, {{1, 2}, {0, 1}, {2, 3}}},
         1,
         2,
         {{2, 2}, {0, 2}},
         {}},
        // Onto a corner: every touched vertex is retired and nothing is queued.
        {"onto a fixed vertex", {{px(0), px(0.1), px(1), px(2)}, {0, 3}, {}}, 1, 0, {}, {2}},
    };
    for (const CollapseCase& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({c.line});
        const Line<3>& line = test::nth_line(model, 0);
        const Point<3> far_point = line.mesh().point(c.far);
        test::CountingSizeField size_field{1.0};
        Relaxer relaxer{model, line, &size_field};
        relaxer.initialize_queue();
        relaxer.queue.clear();
        ASSERT_TRUE(relaxer.try_collapse(c.vertex));
        EXPECT_EQ(size_field.calls(), 1U);
        EXPECT_EQ(relaxer.edge_count, 2U);
        EXPECT_EQ(relaxer.queue, c.queue);
        expect_retired(relaxer, c.vertex);
        expect_retired(relaxer, c.far);
        for (const index_t v : c.also_retired) {
            expect_retired(relaxer, v);
        }
        // The numbering stays until the clean: the collapsed vertex is left without edges and
        // the kept one did not move.
        EXPECT_TRUE(line.mesh().edges_around_vertex(c.vertex).empty());
        EXPECT_EQ(line.mesh().point(c.far), far_point);
        EXPECT_EQ(test::nb_live_edges(line), 2U);
    }
}

TEST(LineRelaxerCollapse, NothingChangesWithoutAShortEdge) {
    struct Case {
        const char* name;
        double wanted;
        index_t calls;
    };
    // Edges of vertex 1 are 2 and 8 long; 5 x 0.4 is exactly 2.
    ASSERT_EQ(5.0 * 0.4, 2.0);
    const std::vector<Case> cases{{"edge exactly at the threshold", 5.0, 1},
                                  {"long edges", 1.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({{{px(0), px(2), px(10)}, {0, 2}, {}}});
        const Line<3>& line = test::nth_line(model, 0);
        test::CountingSizeField size_field{c.wanted};
        Relaxer relaxer{model, line, &size_field};
        relaxer.initialize_queue();
        EXPECT_FALSE(relaxer.try_collapse(1));
        EXPECT_EQ(size_field.calls(), c.calls);
        EXPECT_EQ(relaxer.edge_count, 2U);
        EXPECT_EQ(relaxer.queue, (Queue{{1, 1}}));
        EXPECT_FALSE(relaxer.fixed_attribute->value_at(1));
        EXPECT_EQ(test::nb_live_edges(line), 2U);
    }
}

TEST(LineRelaxerCollapse, NotANumberCountsAsShort) {
    for (const double wanted : {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), 5.000001}) {
        SCOPED_TRACE(wanted);
        BRep model = test::make_lines_model({{{px(0), px(2), px(10)}, {0, 2}, {}}});
        test::CountingSizeField size_field{wanted};
        Relaxer relaxer{model, test::nth_line(model, 0), &size_field};
        relaxer.initialize_queue();
        EXPECT_TRUE(relaxer.try_collapse(1));
        EXPECT_EQ(relaxer.edge_count, 1U);
    }
}

TEST(LineRelaxerCollapse, BlockedOnlyOnTwoEdgesNextToASurfaceBorderVertex) {
    struct Case {
        const char* name;
        test::LineDescription line;
        std::vector<test::TriangleOnLine> triangles;
        bool blocked;
    };
    const test::LineDescription two_edges{{px(0), px(0.1), px(1)}, {0, 2}, {}};
    const test::LineDescription three_edges{{px(0), px(0.1), px(0.5), px(1)}, {0, 3}, {}};
    const std::vector<Case> cases{
        {"two edges, one triangle at the vertex", two_edges, {{0, 1}}, true},
        {"two edges, two triangles at the vertex", two_edges, {{0, 1, true}}, false},
        {"two edges, one triangle at another vertex", two_edges, {{0, 2}}, false},
        {"two edges, no surface", two_edges, {}, false},
        {"three edges, one triangle at the vertex", three_edges, {{0, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({c.line}, c.triangles);
        const Line<3>& line = test::nth_line(model, 0);
        test::CountingSizeField size_field{1.0};
        Relaxer relaxer{model, line, &size_field};
        relaxer.initialize_queue();
        EXPECT_EQ(relaxer.is_collapse_blocked(1), c.blocked);
        EXPECT_EQ(relaxer.try_collapse(1), !c.blocked);
        // A blocked attempt does not ask for the wanted length.
        EXPECT_EQ(size_field.calls(), c.blocked ? 0U : 1U);
    }
}

// Lines whose ends meet keep three edges; vertex 1 is asked about in each.
TEST(LineRelaxerCollapse, BlockedWhenAClosedLineWouldFallBelowThreeEdges) {
    struct Case {
        const char* name;
        test::LineDescription line;
        // Pairs (vertex, vertex whose unique vertex it takes).
        std::vector<std::pair<index_t, index_t>> shared;
        bool blocked;
    };
    const Point<3> a{{0, 0, 0}};
    const Point<3> b{{1, 0, 0}};
    const Point<3> c{{0.5, 1, 0}};
    const Point<3> d{{-0.5, 1, 0}};
    const std::vector<Case> cases{
        {"three edges, ends on one corner", {{a, b, c, a}, {0}, {}}, {{3, 0}}, true},
        {"three edges, ends on one unique vertex", {{a, b, c, a}, {}, {}}, {{3, 0}}, true},
        {"three edges, ends at one point", {{a, b, c, a}, {}, {}}, {}, true},
        {"three edges, ends apart", {{a, b, c, d}, {}, {}}, {}, false},
        {"three edges, P-shaped", {{a, b, c, b}, {}, {}}, {{3, 1}}, false},
        {"loop of three edges", {{a, b, c}, {}, {{0, 1}, {1, 2}, {2, 0}}}, {}, true},
        {"two edges, ends at one point", {{a, b, a}, {}, {}}, {}, true},
        {"four edges, ends at one point", {{a, b, c, d, a}, {}, {}}, {}, false},
        {"loop of four edges", {{a, b, c, d}, {}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_line_model(c.line, c.shared);
        const Line<3>& line = test::nth_line(model, 0);
        test::CountingSizeField size_field{100.0};
        Relaxer relaxer{model, line, &size_field};
        relaxer.initialize_queue();
        EXPECT_EQ(relaxer.is_smallest_closed_line(1), c.blocked);
        EXPECT_EQ(relaxer.is_collapse_blocked(1), c.blocked);
        EXPECT_EQ(relaxer.try_collapse(1), !c.blocked);
        // A blocked attempt does not ask for the wanted length, and changes nothing.
        EXPECT_EQ(size_field.calls(), c.blocked ? 0U : 1U);
        if (c.blocked) {
            EXPECT_EQ(test::nb_live_edges(line), line.mesh().nb_edges());
            EXPECT_FALSE(relaxer.fixed_attribute->value_at(1));
        }
    }
}

TEST(LineRelaxerCollapse, ClosedLineOfFourEdgesIsSmallestAfterACollapse) {
    // Ends at one point; vertex 1 lies 0.01 from vertex 0. Once it has collapsed, the line
    // has three edges, and vertex 3 may not collapse.
    BRep model =
        test::make_lines_model({{{px(0), px(0.01), px(1), Point<3>{{0, 1, 0}}, px(0)}, {}, {}}});
    test::CountingSizeField size_field{1.0};
    Relaxer relaxer{model, test::nth_line(model, 0), &size_field};
    relaxer.initialize_queue();
    EXPECT_FALSE(relaxer.is_smallest_closed_line(3));
    ASSERT_TRUE(relaxer.try_collapse(1));
    EXPECT_EQ(relaxer.edge_count, 3U);
    EXPECT_TRUE(relaxer.is_smallest_closed_line(3));
    EXPECT_TRUE(relaxer.is_collapse_blocked(3));
}

// Another vertex of the line on vertex 1's unique vertex holds vertex 1 only when it is free with
// two edges.
TEST(LineRelaxerCollapse, FreePartnerOnTheSameUniqueVertex) {
    struct Case {
        const char* name;
        // The vertex that takes vertex 1's unique vertex, and whether it is on a corner.
        index_t partner;
        bool fixed_partner;
        bool frozen;
    };
    const std::vector<Case> cases{
        {"free partner with two edges", 4, false, true},
        {"fixed partner with two edges", 4, true, false},
        {"partner at a free end", 6, false, false},
        {"no partner", NO_ID, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point<3>> points{px(0), px(1), px(2), px(3), px(1), px(5), px(1)};
        BRep model = test::make_lines_model({{points, {0}, {}}});
        const Line<3>& line = test::nth_line(model, 0);
        const ComponentDescriptor component = line.component_id();
        const index_t unique_vertex = model.unique_vertex({component, 1});
        if (c.partner != NO_ID) {
            BRepBuilder{model}.set_unique_vertex({component, c.partner}, unique_vertex);
        }
        Relaxer relaxer{model, line, nullptr};
        relaxer.initialize_queue();
        if (c.fixed_partner) {
            relaxer.fixed_attribute->store_value(c.partner, true);
        }
        EXPECT_EQ(relaxer.has_free_partner(1, unique_vertex), c.frozen);
    }
}

// A rectangle [0, 2] x [0, 1] whose bottom line runs A(0, 0) - B(1.8, 0) - C(2, 0), corners at A
// and C, with an inner vertex D(1.9, 0.04) and the top corners F(2, 1) and G(0, 1). Under a
// wanted length of 1, B - C is short, but collapsing B onto C turns triangle (B, D, G) over, so
// the modifier refuses it. `reversed` runs the line C - B - A, so that B - C is B's first edge.
BRep make_turning_sheet(bool reversed) {
    const std::vector<Point<3>> points{
        px(0), px(1.8), px(2), Point<3>{{1.9, 0.04, 0}}, Point<3>{{2, 1, 0}}, Point<3>{{0, 1, 0}}};
    const std::vector<std::vector<index_t>> triangles{
        {0, 1, 5}, {1, 3, 5}, {1, 2, 3}, {2, 4, 3}, {3, 4, 5}};
    std::vector<index_t> chain{0, 1, 2};
    if (reversed) {
        std::reverse(chain.begin(), chain.end());
    }
    BRep model;
    BRepBuilder builder{model};
    const index_t first = builder.create_unique_vertices(static_cast<index_t>(points.size()));
    const uuid surface = builder.add_surface();
    {
        auto mesh = builder.surface_mesh_builder(surface);
        for (index_t v = 0; v < points.size(); ++v) {
            mesh->create_point(points[v]);
            builder.set_unique_vertex({{Surface<3>::component_type_static(), surface}, v},
                                      first + v);
        }
        for (const auto& triangle : triangles) {
            mesh->create_polygon(triangle);
        }
        mesh->compute_polygon_adjacencies();
    }
    const uuid line = builder.add_line();
    {
        auto mesh = builder.line_mesh_builder(line);
        for (index_t k = 0; k < chain.size(); ++k) {
            mesh->create_point(points[chain[k]]);
            builder.set_unique_vertex({{Line<3>::component_type_static(), line}, k},
                                      first + chain[k]);
            if (k > 0) {
                mesh->create_edge(k - 1, k);
            }
        }
    }
    for (const index_t end : {chain.front(), chain.back()}) {
        const uuid corner = builder.add_corner();
        builder.corner_mesh_builder(corner)->create_point(points[end]);
        builder.set_unique_vertex({{Corner<3>::component_type_static(), corner}, 0}, first + end);
        builder.add_corner_line_boundary(corner, line);
    }
    builder.add_line_surface_boundary(line, surface);
    return model;
}

std::vector<Point<3>> all_points(const BRep& model) {
    std::vector<Point<3>> points = test::line_points(test::nth_line(model, 0));
    const SurfaceMesh<3>& mesh = model.surfaces().begin()->mesh();
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        points.push_back(mesh.point(v));
    }
    return points;
}

// A short edge whose collapse the modifier refuses counts as blocked: the attempt asks the size
// field first, as any unblocked attempt does, changes nothing, and the vertex goes on to be
// moved, so that both forms of relax_lines end alike.
TEST(LineRelaxerCollapse, ACollapseTheModifierRefusesIsBlocked) {
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "short edge listed first" : "short edge listed second");
        {
            BRep model = make_turning_sheet(reversed);
            const Line<3>& line = test::nth_line(model, 0);
            test::CountingSizeField size_field{1.0};
            Relaxer relaxer{model, line, &size_field};
            relaxer.initialize_queue();
            const std::vector<Point<3>> before = all_points(model);
            EXPECT_FALSE(relaxer.is_collapse_blocked(1));
            EXPECT_FALSE(relaxer.try_collapse(1));
            EXPECT_EQ(size_field.calls(), 1U);
            EXPECT_EQ(relaxer.edge_count, 2U);
            EXPECT_FALSE(relaxer.fixed_attribute->value_at(1));
            EXPECT_EQ(test::nb_live_edges(line), 2U);
            EXPECT_EQ(all_points(model), before);
        }
        BRep with_size_field = make_turning_sheet(reversed);
        BRep without = make_turning_sheet(reversed);
        test::CountingSizeField size_field{1.0};
        relax_lines(with_size_field, size_field);
        relax_lines(without);
        EXPECT_GT(size_field.calls(), 0U);
        const std::vector<Point<3>> relaxed = all_points(with_size_field);
        EXPECT_EQ(relaxed, all_points(without));
        EXPECT_EQ(test::nb_live_edges(test::nth_line(with_size_field, 0)), 2U);
        // B, line vertex 1 either way, moved towards the middle.
        EXPECT_LT(relaxed[1].value(0), 1.7);
        const samples::ModelCheckReport report = samples::check_model(with_size_field);
        EXPECT_TRUE(report.valid()) << report.string();
    }
}

TEST(LineRelaxerCollapse, BlockingCountsTheRelaxersEdges) {
    // Three edges, a single triangle at vertex 1: blocked only once the count says two, whatever
    // the mesh (which keeps its retired edge until the clean) holds.
    BRep model = test::make_lines_model({{{px(0), px(0.1), px(0.5), px(1)}, {0, 3}, {}}}, {{0, 1}});
    test::CountingSizeField size_field{1.0};
    Relaxer relaxer{model, test::nth_line(model, 0), &size_field};
    relaxer.initialize_queue();
    EXPECT_FALSE(relaxer.is_collapse_blocked(1));
    relaxer.edge_count = 2;
    EXPECT_TRUE(relaxer.is_collapse_blocked(1));
    relaxer.edge_count = 1;
    EXPECT_FALSE(relaxer.is_collapse_blocked(1));
}

}  // namespace
}  // namespace zelvar
