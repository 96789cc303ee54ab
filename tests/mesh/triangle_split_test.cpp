#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

#include "mesh_test_support.h"

namespace zelvar {
namespace {

using Triple = std::array<index_t, 3>;
using Halves = std::array<std::array<index_t, 2>, 2>;

// Live half-edges by their ends, counted from the triangles' vertices alone.
template <index_t dim>
std::map<std::pair<index_t, index_t>, std::vector<PolygonEdge>> live_half_edges(
    const TriangulatedSurface<dim>& mesh) {
    std::map<std::pair<index_t, index_t>, std::vector<PolygonEdge>> half_edges;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (mesh.is_polygon_retired(p)) {
            continue;
        }
        const Triple& v = mesh.triangle_vertices(p);
        for (local_index_t e = 0; e < 3; ++e) {
            half_edges[{v[e], v[(e + 1) % 3]}].emplace_back(p, e);
        }
    }
    return half_edges;
}

// The live triangle edge going from a to b, if exactly one holds it.
template <index_t dim>
PolygonEdge half_edge(const TriangulatedSurface<dim>& mesh, index_t a, index_t b) {
    const auto half_edges = live_half_edges(mesh);
    const auto found = half_edges.find({a, b});
    if (found == half_edges.end()) {
        return {};
    }
    EXPECT_EQ(found->second.size(), 1U) << a << " -> " << b;
    return found->second.front();
}

// Each live edge is linked to the one live triangle holding it the other way, else a border:
// orientation counts, unlike the shared brute force. Then the around lists against the fans.
template <index_t dim>
void expect_links_match_brute_force(const TriangulatedSurface<dim>& mesh) {
    const auto half_edges = live_half_edges(mesh);
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (mesh.is_polygon_retired(p)) {
            continue;
        }
        const Triple& v = mesh.triangle_vertices(p);
        for (local_index_t e = 0; e < 3; ++e) {
            const auto twin = half_edges.find({v[(e + 1) % 3], v[e]});
            const index_t expected = twin != half_edges.end() && twin->second.size() == 1
                                         ? twin->second.front().polygon_id
                                         : NO_ID;
            ASSERT_EQ(mesh.polygon_adjacent({p, e}), expected)
                << "polygon " << p << " edge " << int{e} << " (" << v[e] << " -> " << v[(e + 1) % 3]
                << ")";
        }
    }
    ASSERT_NO_FATAL_FAILURE(test::expect_topology_matches_brute_force(mesh));
}

// Stricter than fans: on a mesh where every vertex has a single fan, the list is all of it.
template <index_t dim>
void expect_around_lists_complete(const TriangulatedSurface<dim>& mesh) {
    const auto corners = test::live_corners(mesh);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        std::map<index_t, local_index_t> listed;
        for (const PolygonVertex& corner : mesh.polygons_around_vertex(v)) {
            listed.emplace(corner.polygon_id, corner.vertex_id);
        }
        EXPECT_EQ(listed, corners[v]) << "vertex " << v;
    }
}

template <index_t dim>
double live_area(const TriangulatedSurface<dim>& mesh) {
    double area = 0.0;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (!mesh.is_polygon_retired(p)) {
            area += mesh.polygon_area(p);
        }
    }
    return area;
}

// A grid bent out of its plane in 3D, so that areas are not all alike.
template <index_t dim>
void build_grid(TriangulatedSurface<dim>& mesh, index_t nx, index_t ny) {
    test::build_triangle_grid(mesh, nx, ny);
    if constexpr (dim == 3) {
        TriangulatedSurfaceBuilder<3> builder{mesh};
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            Point<3> point = mesh.point(v);
            point.set_value(2, 0.3 * point.value(0) * point.value(0) - 0.2 * point.value(1));
            builder.set_point(v, point);
        }
    }
}

// Splits the edge a - b at a new point `ratio` of the way, sides found from the vertices, and
// checks what the split itself promises: the halves, the retired triangles, the area.
template <index_t dim>
index_t split_and_check(TriangulatedSurface<dim>& mesh, index_t a, index_t b, double ratio,
                        bool swap_sides = false) {
    TriangulatedSurfaceBuilder<dim> builder{mesh};
    PolygonEdge first = half_edge(mesh, a, b);
    PolygonEdge second = half_edge(mesh, b, a);
    if (swap_sides) {
        std::swap(first, second);
    }
    const index_t nb_before = mesh.nb_polygons();
    const double area_before = live_area(mesh);
    const index_t middle =
        builder.create_point(mesh.point(a) * (1.0 - ratio) + mesh.point(b) * ratio);
    const Halves halves = builder.split_edge(first, second, middle);

    index_t present = 0;
    std::set<index_t> created;
    const std::array<PolygonEdge, 2> sides{first, second};
    for (std::size_t k = 0; k < 2; ++k) {
        if (sides[k].polygon_id == NO_ID) {
            EXPECT_EQ(halves[k], (std::array<index_t, 2>{NO_ID, NO_ID})) << "side " << k;
            continue;
        }
        ++present;
        const Triple& old = mesh.triangle_vertices(sides[k].polygon_id);
        const index_t s = old[sides[k].edge_id];
        const index_t t = old[(sides[k].edge_id + 1) % 3];
        const index_t o = old[(sides[k].edge_id + 2) % 3];
        EXPECT_TRUE(mesh.is_polygon_retired(sides[k].polygon_id)) << "side " << k;
        for (const index_t p : halves[k]) {
            EXPECT_GE(p, nb_before);
            EXPECT_LT(p, mesh.nb_polygons());
            created.insert(p);
        }
        if (halves[k][1] < mesh.nb_polygons()) {
            EXPECT_EQ(mesh.triangle_vertices(halves[k][0]), (Triple{s, middle, o}));
            EXPECT_EQ(mesh.triangle_vertices(halves[k][1]), (Triple{middle, t, o}));
            EXPECT_FALSE(mesh.is_polygon_retired(halves[k][0]));
            EXPECT_FALSE(mesh.is_polygon_retired(halves[k][1]));
            EXPECT_EQ(mesh.polygon_adjacent({halves[k][0], 1}), halves[k][1]);
            EXPECT_EQ(mesh.polygon_adjacent({halves[k][1], 2}), halves[k][0]);
        }
    }
    EXPECT_EQ(created.size(), 2 * present);
    EXPECT_EQ(mesh.nb_polygons(), nb_before + 2 * present);
    EXPECT_EQ(mesh.polygon_attribute_manager().nb_elements(), mesh.nb_polygons());
    EXPECT_NEAR(live_area(mesh), area_before, 1e-9 * area_before);
    return middle;
}

template <typename Dim>
class TriangleSplit : public ::testing::Test {};
using Dimensions =
    ::testing::Types<std::integral_constant<index_t, 2>, std::integral_constant<index_t, 3>>;
TYPED_TEST_SUITE(TriangleSplit, Dimensions, ::testing::internal::DefaultNameGenerator);

// 3 x 3 cells, vertex j * 4 + i at (i, j); cell (i, j) holds (v00, v10, v11) and (v00, v11, v01).
TYPED_TEST(TriangleSplit, GridEdgesInsideAndOnTheBorder) {
    constexpr index_t dim = TypeParam::value;
    TriangulatedSurface<dim> mesh;
    build_grid(mesh, 3, 3);
    ASSERT_EQ(mesh.nb_polygons(), 18U);
    struct Case {
        index_t a;
        index_t b;
        bool swap_sides;
        const char* what;
    };
    // New points are numbered from 16 on, in the order of the cases.
    const Case cases[] = {
        {5, 10, false, "inner diagonal"},
        {6, 5, true, "inner edge, sides given the other way"},
        {1, 2, false, "bottom border, first side only"},
        {4, 8, false, "left border, second side only"},
        {16, 10, false, "half of a split edge"},
        {6, 16, false, "edge to an earlier middle point"},
        {15, 14, true, "top border, side given second"},
        {18, 2, false, "border half"},
    };
    const double ratios[] = {0.5, 0.3, 0.7};
    index_t next_vertex = 16;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const index_t middle =
            split_and_check(mesh, c.a, c.b, ratios[i % std::size(ratios)], c.swap_sides);
        ASSERT_EQ(middle, next_vertex++);
        ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));
        expect_around_lists_complete(mesh);
    }
    const double area = live_area(mesh);
    std::size_t live = 0;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        live += mesh.is_polygon_retired(p) ? 0 : 1;
    }
    TriangulatedSurfaceBuilder<dim>{mesh}.clean();
    ASSERT_EQ(mesh.nb_polygons(), live);
    EXPECT_NEAR(live_area(mesh), area, 1e-9 * area);
    ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));
    expect_around_lists_complete(mesh);
}

// Random splits, inside and on the border, one-sided ones that leave a hanging vertex, mixed
// with the edits that renumber or retire triangles; everything checked after each step.
TYPED_TEST(TriangleSplit, RandomSplitsMixedWithRenumberings) {
    constexpr index_t dim = TypeParam::value;
    for (const unsigned seed : {5U, 6U, 7U}) {
        SCOPED_TRACE(seed);
        std::mt19937 random{seed};
        TriangulatedSurface<dim> mesh;
        build_grid(mesh, 4, 3);
        TriangulatedSurfaceBuilder<dim> builder{mesh};
        const auto pick = [&random](index_t size) {
            return std::uniform_int_distribution<index_t>{0, size - 1}(random);
        };
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(step);
            const int op = static_cast<int>(random() % 20);
            std::vector<index_t> live;
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                if (!mesh.is_polygon_retired(p)) {
                    live.push_back(p);
                }
            }
            if (live.empty()) {
                break;
            }
            if (op < 15) {
                const index_t p = live[pick(static_cast<index_t>(live.size()))];
                const auto e = static_cast<local_index_t>(random() % 3);
                const Triple v = mesh.triangle_vertices(p);
                const index_t a = v[e];
                const index_t b = v[(e + 1) % 3];
                const double ratio = 0.2 + 0.6 * std::uniform_real_distribution<>{}(random);
                if (op == 0) {
                    // Only this side: the triangle across keeps the whole edge.
                    const index_t nb_before = mesh.nb_polygons();
                    const index_t middle =
                        builder.create_point(mesh.point(a) * (1.0 - ratio) + mesh.point(b) * ratio);
                    const Halves halves = builder.split_edge({p, e}, {}, middle);
                    ASSERT_EQ(mesh.nb_polygons(), nb_before + 2);
                    ASSERT_EQ(mesh.triangle_vertices(halves[0][0]),
                              (Triple{a, middle, v[(e + 2) % 3]}));
                } else {
                    split_and_check(mesh, a, b, ratio, op % 2 == 0);
                }
            } else if (op < 17) {
                std::vector<index_t> permutation(mesh.nb_polygons());
                std::iota(permutation.begin(), permutation.end(), 0U);
                std::shuffle(permutation.begin(), permutation.end(), random);
                builder.permute_polygons(permutation);
            } else if (op == 17) {
                std::vector<bool> mask(mesh.nb_polygons());
                for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                    mask[p] = random() % 25 == 0;
                }
                builder.delete_polygons(mask);
            } else if (op == 18) {
                builder.retire_polygon(pick(mesh.nb_polygons()));
            } else {
                builder.clean();
            }
            ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh)) << "operation " << op;
        }
    }
}

// Links carry the adjacent triangle's edge through renumberings: splits after a permutation and
// after a deletion must still re-link the outer neighbours on the right edge.
TEST(TriangleSplit, LinksSurvivePermutationAndDeletion) {
    TriangulatedSurface<3> mesh;
    build_grid(mesh, 3, 3);
    TriangulatedSurfaceBuilder<3> builder{mesh};
    const index_t m0 = split_and_check(mesh, 5, 10, 0.5);
    split_and_check(mesh, 6, 10, 0.4);

    std::vector<index_t> reversed(mesh.nb_polygons());
    std::iota(reversed.rbegin(), reversed.rend(), 0U);
    builder.permute_polygons(reversed);
    ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));
    expect_around_lists_complete(mesh);
    // Both triangles of this edge border triangles created by the splits before the permutation.
    split_and_check(mesh, m0, 6, 0.5);
    split_and_check(mesh, 9, 10, 0.5);
    ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));
    expect_around_lists_complete(mesh);

    // Drop the retired triangles and the corner triangle (0, 1, 5).
    const PolygonEdge corner = half_edge(mesh, 0, 1);
    ASSERT_NE(corner.polygon_id, NO_ID);
    std::vector<bool> mask(mesh.nb_polygons());
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        mask[p] = mesh.is_polygon_retired(p) || p == corner.polygon_id;
    }
    builder.delete_polygons(mask);
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        ASSERT_FALSE(mesh.is_polygon_retired(p));
    }
    ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));
    // Next to the hole, then next to triangles renumbered by the deletion.
    split_and_check(mesh, 0, 5, 0.5);
    split_and_check(mesh, m0, 5, 0.5);
    split_and_check(mesh, 10, 14, 0.5);
    ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));
}

// Two triangles (a, b, c) and the reversed (b, a, c), split along a - b: their other edges, when
// glued, join the two sides again, so a neighbour across an outer edge is the other side itself.
// The edge m - c then has four triangles; each side keeps its own pair.
TEST(TriangleSplit, SidesAlsoJoinedAcrossTheirOuterEdges) {
    enum : index_t { a, b, c, m };
    struct Case {
        bool glue_bc;
        bool glue_ca;
        local_index_t rotate_first;
        local_index_t rotate_second;
        bool swap_sides;
    };
    const Case cases[] = {
        {false, false, 0, 0, false}, {true, false, 0, 1, false}, {false, true, 2, 0, false},
        {true, true, 0, 0, false},   {true, true, 1, 2, false},  {true, false, 2, 1, true},
        {true, true, 2, 1, true},
    };
    const auto rotated = [](Triple v, local_index_t r) {
        std::rotate(v.begin(), v.begin() + r, v.end());
        return v;
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "glue bc " << test_case.glue_bc << " ca " << test_case.glue_ca
                     << " rotations " << int{test_case.rotate_first} << ", "
                     << int{test_case.rotate_second});
        TriangulatedSurface<2> mesh;
        TriangulatedSurfaceBuilder<2> builder{mesh};
        builder.create_point(test::grid_point<2>(0, 0));
        builder.create_point(test::grid_point<2>(1, 0));
        builder.create_point(test::grid_point<2>(0.5, 1));
        builder.create_point(test::grid_point<2>(0.5, 0));
        const index_t t0 = builder.create_triangle(rotated({a, b, c}, test_case.rotate_first));
        const index_t t1 = builder.create_triangle(rotated({b, a, c}, test_case.rotate_second));
        // Edge k of the rotated triangle is edge (k + r) mod 3 of the unrotated one.
        const auto edge_of = [](local_index_t unrotated, local_index_t r) {
            return static_cast<local_index_t>((unrotated + 3 - r) % 3);
        };
        const auto glue = [&](local_index_t e0, local_index_t e1) {
            const PolygonEdge side0{t0, edge_of(e0, test_case.rotate_first)};
            const PolygonEdge side1{t1, edge_of(e1, test_case.rotate_second)};
            builder.set_polygon_adjacent(side0, t1);
            builder.set_polygon_adjacent(side1, t0);
        };
        // (a, b, c): a -> b is edge 0, b -> c edge 1, c -> a edge 2; (b, a, c): b -> a edge 0,
        // a -> c edge 1, c -> b edge 2.
        glue(0, 0);
        if (test_case.glue_bc) {
            glue(1, 2);
        }
        if (test_case.glue_ca) {
            glue(2, 1);
        }
        PolygonEdge first{t0, edge_of(0, test_case.rotate_first)};
        PolygonEdge second{t1, edge_of(0, test_case.rotate_second)};
        if (test_case.swap_sides) {
            std::swap(first, second);
        }
        const Halves halves = builder.split_edge(first, second, m);
        ASSERT_TRUE(mesh.is_polygon_retired(t0));
        ASSERT_TRUE(mesh.is_polygon_retired(t1));
        ASSERT_EQ(mesh.nb_polygons(), 6U);

        // The new triangles by their vertices, and what each edge must face.
        std::map<Triple, index_t> by_vertices;
        for (const auto& side : halves) {
            for (const index_t p : side) {
                by_vertices[mesh.triangle_vertices(p)] = p;
            }
        }
        const Triple amc{a, m, c};
        const Triple mbc{m, b, c};
        const Triple bmc{b, m, c};
        const Triple mac{m, a, c};
        ASSERT_EQ(by_vertices.size(), 4U);
        for (const Triple& t : {amc, mbc, bmc, mac}) {
            ASSERT_EQ(by_vertices.count(t), 1U) << t[0] << t[1] << t[2];
        }
        const std::optional<Triple> none;
        const std::map<Triple, std::array<std::optional<Triple>, 3>> expected{
            {amc, {mac, mbc, test_case.glue_ca ? mac : none}},
            {mbc, {bmc, test_case.glue_bc ? bmc : none, amc}},
            {bmc, {mbc, mac, test_case.glue_bc ? mbc : none}},
            {mac, {amc, test_case.glue_ca ? amc : none, bmc}},
        };
        for (const auto& [triangle, across] : expected) {
            for (local_index_t e = 0; e < 3; ++e) {
                const index_t want = across[e] ? by_vertices.at(*across[e]) : NO_ID;
                EXPECT_EQ(mesh.polygon_adjacent({by_vertices.at(triangle), e}), want)
                    << triangle[0] << triangle[1] << triangle[2] << " edge " << int{e};
            }
        }
        // a, b and m have one fan each: all of their corners.
        for (const index_t vertex : {index_t{a}, index_t{b}, index_t{m}}) {
            std::set<index_t> listed;
            for (const PolygonVertex& corner : mesh.polygons_around_vertex(vertex)) {
                listed.insert(corner.polygon_id);
            }
            std::set<index_t> corners;
            for (const auto& [triangle, p] : by_vertices) {
                if (std::find(triangle.begin(), triangle.end(), vertex) != triangle.end()) {
                    corners.insert(p);
                }
            }
            EXPECT_EQ(listed, corners) << "vertex " << vertex;
        }
        ASSERT_NO_FATAL_FAILURE(
            test::expect_topology_matches_brute_force(mesh, test::TopologyCheck::stored));
    }
}

// A link set while the triangles did not yet share the edge knows the neighbour but not its
// edge; the split must find the edge from the vertices.
TEST(TriangleSplit, LinkWithoutKnownEdgeIsRelinked) {
    TriangulatedSurface<2> mesh;
    TriangulatedSurfaceBuilder<2> builder{mesh};
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {0, 0}, {1, 0}, {0, 1}, {1, 1}, {-1, 1}, {5, 5}, {0.5, 0}}) {
        builder.create_point(test::grid_point<2>(x, y));
    }
    // (0, 1, 2) with (2, 1, 3) across 1 -> 2 and (0, 2, 4) across 2 -> 0; the first neighbour is
    // created on placeholder vertex 5 and only later moved onto 2.
    const index_t split = builder.create_triangle({0, 1, 2});
    const index_t right = builder.create_triangle({5, 1, 3});
    const index_t left = builder.create_triangle({0, 2, 4});
    builder.set_polygon_adjacent({split, 1}, right);
    builder.set_polygon_adjacent({right, 0}, split);
    builder.set_polygon_vertex({right, 0}, 2);
    builder.set_polygon_adjacent({split, 2}, left);
    builder.set_polygon_adjacent({left, 0}, split);
    ASSERT_EQ(mesh.polygon_adjacent({split, 1}), right);
    ASSERT_EQ(mesh.polygon_adjacent({right, 0}), split);

    const Halves halves = builder.split_edge({split, 0}, {}, 6);
    const index_t low = halves[0][0];   // (0, 6, 2)
    const index_t high = halves[0][1];  // (6, 1, 2)
    EXPECT_EQ(mesh.polygon_adjacent({high, 1}), right);
    EXPECT_EQ(mesh.polygon_adjacent({right, 0}), high);
    EXPECT_EQ(mesh.polygon_adjacent({low, 2}), left);
    EXPECT_EQ(mesh.polygon_adjacent({left, 0}), low);
    EXPECT_EQ(mesh.polygon_adjacent({low, 0}), NO_ID);
    EXPECT_EQ(mesh.polygon_adjacent({high, 0}), NO_ID);
    ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));

    // The links written by the split name the edges: splitting across them re-links correctly.
    split_and_check(mesh, 1, 2, 0.5);
    split_and_check(mesh, 0, 2, 0.5);
    ASSERT_NO_FATAL_FAILURE(expect_links_match_brute_force(mesh));
}

TEST(TriangleSplit, BadArgumentsThrowAndLeaveTheMeshAlone) {
    TriangulatedSurface<2> mesh;
    TriangulatedSurfaceBuilder<2> builder{mesh};
    for (index_t v = 0; v < 7; ++v) {
        builder.create_point(test::grid_point<2>(v % 3, v / 3));
    }
    const index_t t0 = builder.create_triangle({0, 1, 2});
    const index_t t1 = builder.create_triangle({1, 0, 3});    // 1 -> 0 reverses t0's edge 0
    const index_t t2 = builder.create_triangle({1, 2, 4});    // 1 -> 2 runs along t0's edge 1
    const index_t t3 = builder.create_triangle({2, 1, 5});    // 2 -> 1 reverses it, retired
    const index_t flat = builder.create_triangle({0, 1, 0});  // its edges 0 and 1 reverse
    builder.compute_polygon_adjacencies();
    builder.retire_polygon(t3);
    const index_t middle = 6;

    struct Case {
        PolygonEdge first;
        PolygonEdge second;
        index_t middle;
        const char* what;
    };
    const Case cases[] = {
        {{t0, 0}, {t1, 0}, 7, "middle vertex out of range"},
        {{t0, 0}, {t1, 0}, NO_ID, "middle vertex NO_ID"},
        {{5, 0}, {t1, 0}, middle, "first polygon out of range"},
        {{t0, 0}, {9, 0}, middle, "second polygon out of range"},
        {{t0, 3}, {t1, 0}, middle, "edge 3"},
        {{}, {t1, NO_LID}, middle, "edge NO_LID"},
        {{t3, 0}, {}, middle, "retired first side"},
        {{t0, 1}, {t3, 0}, middle, "retired second side"},
        {{}, {}, middle, "both sides absent"},
        {{t0, 1}, {t2, 0}, middle, "same direction"},
        {{t0, 0}, {t1, 1}, middle, "edges of different vertices"},
        {{t1, 0}, {t2, 2}, middle, "1 -> 0 against 4 -> 1: one common end"},
        {{t0, 0}, {t0, 0}, middle, "same edge twice"},
        {{flat, 0}, {flat, 1}, middle, "reversed edges of one triangle"},
    };
    const auto snapshot = [&mesh] {
        std::vector<std::pair<Triple, std::array<index_t, 3>>> state;
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            std::array<index_t, 3> adjacent{};
            for (local_index_t e = 0; e < 3; ++e) {
                adjacent[e] = mesh.polygon_adjacent({p, e});
            }
            state.emplace_back(mesh.triangle_vertices(p), adjacent);
        }
        std::vector<bool> retired;
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            retired.push_back(mesh.is_polygon_retired(p));
        }
        return std::make_pair(state, retired);
    };
    const auto before = snapshot();
    const std::string prefix = "[TriangulatedSurfaceBuilder::split_edge]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            builder.split_edge(c.first, c.second, c.middle);
            ADD_FAILURE() << "no exception";
        } catch (const CorvaneException& error) {
            EXPECT_EQ(std::string{error.what()}.rfind(prefix, 0), 0U) << error.what();
        }
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(mesh.polygons_around_vertex(middle).size(), 0U);
    }
    // The same mesh still splits a valid pair.
    const Halves halves = builder.split_edge({t0, 0}, {t1, 0}, middle);
    EXPECT_NE(halves[1][1], NO_ID);
    EXPECT_EQ(mesh.polygons_around_vertex(middle).size(), 4U);
}

}  // namespace
}  // namespace zelvar
