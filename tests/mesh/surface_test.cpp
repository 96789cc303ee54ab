/*
 * Checks the surface mesh classes on small grids whose vertex and polygon numbering the tests rely
 * on. Triangle and quad grids are compared with brute-force topology, and directed edge queries
 * are checked on known triangles. Retirement, permutation and clean are checked together with the
 * vertex mappings they return and the attributes that follow them. Other tests cover dynamic types
 * of meshes, clones and builders, the message prefixes of errors for bad input, deep copies, and
 * memory per triangle.
 */
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/mesh/polygonal_surface_builder.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

#include "mesh_test_support.h"

namespace zelvar {
namespace {

// Typed fixture that runs each TYPED_TEST once for dimension 2 and once for dimension 3.
template <typename Dim>
class TriangleGridTest : public ::testing::Test {};
using Dimensions =
    ::testing::Types<std::integral_constant<index_t, 2>, std::integral_constant<index_t, 3>>;
TYPED_TEST_SUITE(TriangleGridTest, Dimensions, ::testing::internal::DefaultNameGenerator);

// A 7 by 5 grid has 8 by 6 vertices and two triangles per unit cell, giving 70 triangles of total
// area 35. Vertex 2 * 8 + 3 is row 2, column 3, an interior vertex.
TYPED_TEST(TriangleGridTest, AdjacencyAndAroundVertexMatchBruteForce) {
    constexpr index_t dim = TypeParam::value;
    TriangulatedSurface<dim> mesh;
    test::build_triangle_grid(mesh, 7, 5);
    ASSERT_EQ(mesh.nb_polygons(), 70U);
    test::expect_topology_matches_brute_force(mesh);
    // Interior vertices have 6 triangles; the corners with the diagonal 2, the others 1.
    EXPECT_EQ(mesh.polygons_around_vertex(2 * 8 + 3).size(), 6U);
    EXPECT_EQ(mesh.polygons_around_vertex(0).size(), 2U);
    EXPECT_EQ(mesh.polygons_around_vertex(7).size(), 1U);
    double area = 0.0;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        area += mesh.polygon_area(p);
    }
    EXPECT_DOUBLE_EQ(area, 35.0);
}

// Edge e runs from corner e to corner (e + 1) mod 3, so edge 2 of (0, 1, 4) is 4 to 0, and the
// next edge after 2 wraps to 0.
TYPED_TEST(TriangleGridTest, TriangleAndEdgeQueriesFollowTheVertexOrder) {
    constexpr index_t dim = TypeParam::value;
    TriangulatedSurface<dim> mesh;
    test::build_triangle_grid(mesh, 2, 2);
    // Triangle 0 is (0, 1, 4), triangle 1 is (0, 4, 3).
    const Triangle<dim> triangle = mesh.triangle(0);
    // triangle() refers to the mesh's own points, so the points are compared by address, not by
    // value.
    EXPECT_EQ(&triangle.vertices()[0].get(), &mesh.point(0));
    EXPECT_EQ(&triangle.vertices()[1].get(), &mesh.point(1));
    EXPECT_EQ(&triangle.vertices()[2].get(), &mesh.point(4));
    EXPECT_EQ(mesh.polygon_edge_vertex({0, 2}, 0), 4U);
    EXPECT_EQ(mesh.polygon_edge_vertex({0, 2}, 1), 0U);
    EXPECT_EQ(mesh.next_polygon_edge({0, 2}), (PolygonEdge{0, 0}));
    EXPECT_EQ(mesh.previous_polygon_edge({0, 0}), (PolygonEdge{0, 2}));
    // In these values vertex k sits at column k mod 3, row k / 3. Edge 1 of triangle 0 (1 to 4) is
    // vertical with length 1. Edge 2 (4 to 0) is the diagonal, with length √2 and x midpoint 0.5.
    // Triangle 1's barycenter y is (0 + 1 + 1) / 3.
    EXPECT_DOUBLE_EQ(mesh.edge_length({0, 1}), 1.0);
    EXPECT_DOUBLE_EQ(mesh.edge_length({0, 2}), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(mesh.edge_barycenter({0, 2}).value(0), 0.5);
    EXPECT_DOUBLE_EQ(mesh.polygon_barycenter(1).value(1), 2.0 / 3.0);

    // The lookup is directed: 4 to 0 and 0 to 4 find different triangles, and border edge 0-1
    // exists only as 0 to 1.
    EXPECT_EQ(mesh.polygon_edge_from_vertices(4, 0), (std::optional<PolygonEdge>{{0, 2}}));
    EXPECT_EQ(mesh.polygon_edge_from_vertices(0, 4), (std::optional<PolygonEdge>{{1, 0}}));
    EXPECT_EQ(mesh.polygon_edge_from_vertices(1, 0), std::nullopt) << "border edge, other way";
    EXPECT_EQ(mesh.polygon_edge_from_vertices(0, 8), std::nullopt);
    EXPECT_EQ(mesh.polygon_adjacent({0, 2}), 1U);
    EXPECT_EQ(mesh.polygon_adjacent_edge({0, 2}), (std::optional<PolygonEdge>{{1, 0}}));
    EXPECT_TRUE(mesh.is_edge_on_border({0, 0}));
    EXPECT_EQ(mesh.polygon_adjacent_edge({0, 0}), std::nullopt);
    const auto corner = mesh.polygon_around_vertex(8);
    ASSERT_TRUE(corner.has_value());
    EXPECT_EQ(mesh.polygon_vertex(*corner), 8U);
}

// A 3 by 3 grid has 16 vertices and 18 triangles. Retiring a triangle keeps its vertices but
// removes it from neighbours' adjacency and from around lists. clean then removes retired
// triangles and vertices left without polygons, and the attributes follow the mapping.
TEST(SurfaceTest, RetiredPolygonsLeaveAdjacencyAndAroundListsUntilCleaned) {
    TriangulatedSurface<3> mesh;
    test::build_triangle_grid(mesh, 3, 3);
    auto polygon_ids = test::identity_attribute(mesh.polygon_attribute_manager(), "id");
    auto vertex_ids = test::identity_attribute(mesh.vertex_attribute_manager(), "id");
    TriangulatedSurfaceBuilder<3> builder{mesh};
    // Triangle 8 = (5, 6, 10) in the middle cell; 9 = (5, 10, 9) shares its edge 2.
    ASSERT_EQ(mesh.polygon_adjacent({9, 0}), 8U);
    builder.retire_polygon(8);
    EXPECT_TRUE(mesh.is_polygon_retired(8));
    EXPECT_EQ(mesh.polygon_adjacent({9, 0}), NO_ID);
    EXPECT_EQ(mesh.triangle_vertices(8), (std::array<index_t, 3>{5, 6, 10}));
    for (const index_t v : {5U, 6U, 10U}) {
        for (const PolygonVertex& corner : mesh.polygons_around_vertex(v)) {
            EXPECT_NE(corner.polygon_id, 8U);
        }
    }
    // Interior vertex 5 had 6 triangles before triangle 8 was retired.
    EXPECT_EQ(mesh.polygons_around_vertex(5).size(), 5U);
    test::expect_topology_matches_brute_force(mesh);

    // Vertex 12, the top left corner, is only in triangle 13 = (8, 13, 12); retiring it and
    // its neighbour 12 = (8, 9, 13) leaves vertex 12 isolated.
    builder.retire_polygon(13);
    builder.retire_polygon(12);
    EXPECT_TRUE(mesh.polygons_around_vertex(12).empty());
    test::expect_topology_matches_brute_force(mesh);

    // 18 - 3 polygons and 16 - 1 vertices remain. vertex_mapping sends each old index to its new
    // one, so the id found there is the old index.
    const auto vertex_mapping = builder.clean();
    EXPECT_EQ(mesh.nb_polygons(), 15U);
    EXPECT_EQ(mesh.nb_vertices(), 15U);
    EXPECT_EQ(vertex_mapping[12], NO_ID);
    for (index_t v = 0; v < 16; ++v) {
        if (vertex_mapping[v] != NO_ID) {
            EXPECT_EQ(vertex_ids->value_at(vertex_mapping[v]), v);
        }
    }
    // Survivors keep their relative order: new index p holds the p-th polygon not among 8, 12 and
    // 13.
    index_t expected = 0;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p, ++expected) {
        while (expected == 8 || expected == 12 || expected == 13) {
            ++expected;
        }
        EXPECT_EQ(polygon_ids->value_at(p), expected);
        EXPECT_FALSE(mesh.is_polygon_retired(p));
    }
    test::expect_topology_matches_brute_force(mesh);
}

// A 4 by 3 quad grid has 5 vertices per row. Quad 5 is the cell at row 1, column 1, whose first
// edge runs from 6 to 7. Vertex 6 is interior, with 4 quads.
TEST(SurfaceTest, QuadSurfaceKeepsAdjacencyAroundVerticesAndAreas) {
    PolygonalSurface<3> mesh;
    test::build_quad_grid(mesh, 4, 3);
    test::expect_topology_matches_brute_force(mesh);
    EXPECT_EQ(mesh.nb_polygon_vertices(5), 4U);
    EXPECT_EQ(mesh.polygons_around_vertex(6).size(), 4U);
    EXPECT_DOUBLE_EQ(mesh.polygon_area(5), 1.0);
    EXPECT_EQ(mesh.polygon_edge_from_vertices(6, 7), (std::optional<PolygonEdge>{{5, 0}}));

    PolygonalSurfaceBuilder<3> builder{mesh};
    // The centre is created but no polygon uses it, so clean drops it. The ring is a regular
    // hexagon of circumradius 1, with area 3√3/2.
    const index_t hexagon_center = builder.create_point(Point<3>{{10.0, 0.0, 0.0}});
    std::vector<index_t> ring;
    for (int k = 0; k < 6; ++k) {
        ring.push_back(builder.create_point(
            Point<3>{{10.0 + std::cos(k * M_PI / 3), std::sin(k * M_PI / 3), 0.0}}));
    }
    const index_t hexagon = builder.create_polygon(ring);
    EXPECT_NEAR(mesh.polygon_area(hexagon), 3.0 * std::sqrt(3.0) / 2.0, 1e-12);
    // Created after the hexagon, so the attribute covers all 13 polygons with ids 0 to 12.
    auto ids = test::identity_attribute(mesh.polygon_attribute_manager(), "id");
    builder.retire_polygon(0);
    // Swaps the first and last entries: the hexagon (old 12) becomes polygon 0, and retired quad 0
    // moves to the end. Clean then drops the last polygon, and indices 1 to 11 keep their ids.
    builder.permute_polygons(std::vector<index_t>{12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0});
    test::expect_topology_matches_brute_force(mesh);
    const auto mapping = builder.clean();
    // This is the vertex mapping: vertex 0 was used only by the retired corner quad, and the
    // hexagon centre was never used.
    EXPECT_EQ(mapping[0], NO_ID);
    EXPECT_EQ(mapping[hexagon_center], NO_ID);
    ASSERT_EQ(mesh.nb_polygons(), 12U);
    EXPECT_EQ(ids->value_at(0), 12U);
    EXPECT_EQ(mesh.nb_polygon_vertices(0), 6U);
    EXPECT_EQ(ids->value_at(11), 11U);
    test::expect_topology_matches_brute_force(mesh);
}

TEST(SurfaceTest, AskingAPolygonalSurfaceForATriangulatedOneRaisesBadCast) {
    // dynamic_cast on a reference throws bad_cast on a type mismatch. The test uses it to check
    // that clones keep their dynamic type, and that SurfaceMeshBuilder::create picks the builder
    // class from the mesh's dynamic type.
    std::unique_ptr<SurfaceMesh<3>> polygonal = std::make_unique<PolygonalSurface<3>>();
    std::unique_ptr<SurfaceMesh<3>> triangulated = std::make_unique<TriangulatedSurface<3>>();
    const SurfaceMesh<3>& polygonal_ref = *polygonal;
    EXPECT_THROW(static_cast<void>(dynamic_cast<const TriangulatedSurface<3>&>(polygonal_ref)),
                 std::bad_cast);
    EXPECT_NO_THROW(static_cast<void>(dynamic_cast<const TriangulatedSurface<3>&>(*triangulated)));
    EXPECT_THROW(
        static_cast<void>(dynamic_cast<const TriangulatedSurface<3>&>(*polygonal->clone())),
        std::bad_cast);
    EXPECT_NO_THROW(
        static_cast<void>(dynamic_cast<TriangulatedSurface<3>&>(*triangulated->clone())));
    std::unique_ptr<SurfaceMesh<2>> polygonal_2d = std::make_unique<PolygonalSurface<2>>();
    EXPECT_THROW(static_cast<void>(dynamic_cast<TriangulatedSurface<2>&>(*polygonal_2d)),
                 std::bad_cast);

    const auto triangle_builder = SurfaceMeshBuilder<3>::create(*triangulated);
    EXPECT_NE(dynamic_cast<TriangulatedSurfaceBuilder<3>*>(triangle_builder.get()), nullptr);
    const auto polygon_builder = SurfaceMeshBuilder<3>::create(*polygonal);
    EXPECT_NE(dynamic_cast<PolygonalSurfaceBuilder<3>*>(polygon_builder.get()), nullptr);
}

struct SurfaceErrorCase {
    // Expected start of the CorvaneException message.
    const char* prefix;
    // The bad call, given a freshly built mesh and its builder.
    std::function<void(TriangulatedSurface<3>&, TriangulatedSurfaceBuilder<3>&)> action;
};

TEST(SurfaceTest, BadIndicesThrowNamedErrorsAndLeaveTheMeshUnchanged) {
    // A 1 x 1 grid: 4 vertices, triangles 0 and 1.
    const std::vector<SurfaceErrorCase> cases{
        {"[TriangulatedSurfaceBuilder::create_polygon] ",
         [](auto&, auto& b) {
             // Bad input here means too few or too many vertices for a triangle, or indices at or
             // past the counts (vertex 4, polygon 2, local index 3). NO_ID, masks of the wrong
             // size and non-permutations are also rejected.
             b.create_polygon(std::vector<index_t>{0, 1});
         }},
        {"[TriangulatedSurfaceBuilder::create_polygon] ",
         [](auto&, auto& b) {
             b.create_polygon(std::vector<index_t>{0, 1, 2, 3});
         }},
        {"[TriangulatedSurfaceBuilder::create_polygon] ",
         [](auto&, auto& b) {
             b.create_polygon(std::vector<index_t>{0, 1, 4});
         }},
        {"[TriangulatedSurfaceBuilder::create_triangle] ",
         [](auto&, auto& b) {
             b.create_triangle({0, NO_ID, 1});
         }},
        {"[TriangulatedSurfaceBuilder::set_polygon_vertex] ",
         [](auto&, auto& b) {
             b.set_polygon_vertex({2, 0}, 0);
         }},
        {"[TriangulatedSurfaceBuilder::set_polygon_vertex] ",
         [](auto&, auto& b) {
             b.set_polygon_vertex({0, 3}, 0);
         }},
        {"[TriangulatedSurfaceBuilder::set_polygon_vertex] ",
         [](auto&, auto& b) {
             b.set_polygon_vertex({0, 0}, 4);
         }},
        {"[TriangulatedSurfaceBuilder::set_polygon_adjacent] ",
         [](auto&, auto& b) {
             b.set_polygon_adjacent({0, 3}, 1);
         }},
        {"[TriangulatedSurfaceBuilder::set_polygon_adjacent] ",
         [](auto&, auto& b) {
             b.set_polygon_adjacent({0, 0}, 2);
         }},
        {"[TriangulatedSurfaceBuilder::set_polygon_adjacent] ",
         [](auto&, auto& b) {
             b.set_polygon_adjacent({NO_ID, 0}, NO_ID);
         }},
        {"[TriangulatedSurfaceBuilder::retire_polygon] ",
         [](auto&, auto& b) { b.retire_polygon(2); }},
        {"[TriangulatedSurfaceBuilder::replace_vertex] ",
         [](auto&, auto& b) { b.replace_vertex(4, 0); }},
        {"[TriangulatedSurfaceBuilder::replace_vertex] ",
         [](auto&, auto& b) { b.replace_vertex(0, NO_ID); }},
        {"[TriangulatedSurfaceBuilder::delete_polygons] ",
         [](auto&, auto& b) { b.delete_polygons(std::vector<bool>(3, false)); }},
        {"[TriangulatedSurfaceBuilder::permute_polygons] ",
         [](auto&, auto& b) {
             // The right size, but it repeats an index, so it is not a permutation.
             b.permute_polygons(std::vector<index_t>{1, 1});
         }},
        {"[TriangulatedSurfaceBuilder::set_point] ",
         [](auto&, auto& b) { b.set_point(4, Point<3>{}); }},
        {"[TriangulatedSurfaceBuilder::delete_vertices] ",
         [](auto&, auto& b) { b.delete_vertices(std::vector<bool>(3, true)); }},
        {"[TriangulatedSurface::triangle] ", [](auto& m, auto&) { m.triangle(2); }},
        {"[TriangulatedSurface::polygon_vertex] ",
         [](auto& m, auto&) {
             m.polygon_vertex({2, 0});
         }},
        {"[TriangulatedSurface::polygon_vertex] ",
         [](auto& m, auto&) {
             m.polygon_vertex({0, 3});
         }},
        {"[TriangulatedSurface::polygon_adjacent] ",
         [](auto& m, auto&) {
             m.polygon_adjacent({0, 3});
         }},
        {"[TriangulatedSurface::polygons_around_vertex] ",
         [](auto& m, auto&) { m.polygons_around_vertex(4); }},
        {"[TriangulatedSurface::polygon_area] ", [](auto& m, auto&) { m.polygon_area(NO_ID); }},
        {"[SurfaceMesh::point] ", [](auto& m, auto&) { m.point(4); }},
        {"[SurfaceMesh::is_polygon_retired] ", [](auto& m, auto&) { m.is_polygon_retired(2); }},
        {"[SurfaceMesh::polygon_edge_vertex] ",
         [](auto& m, auto&) {
             m.polygon_edge_vertex({0, 0}, 2);
         }},
        {"[SurfaceMesh::next_polygon_edge] ",
         [](auto& m, auto&) {
             m.next_polygon_edge({0, 3});
         }},
    };
    // rfind(prefix, 0) == 0 tests that what() starts with the prefix. An exception of any other
    // type escapes the loop and fails the test. Afterwards the counts, triangle 1's vertices and
    // the link from triangle 0's edge 2 must still be as built, so a rejected call must not have
    // partly changed the mesh.
    for (const auto& test_case : cases) {
        TriangulatedSurface<3> mesh;
        test::build_triangle_grid(mesh, 1, 1);
        TriangulatedSurfaceBuilder<3> builder{mesh};
        try {
            test_case.action(mesh, builder);
            ADD_FAILURE() << "no exception for " << test_case.prefix;
        } catch (const CorvaneException& error) {
            EXPECT_EQ(std::string{error.what()}.rfind(test_case.prefix, 0), 0U)
                << error.what() << " should begin with " << test_case.prefix;
        }
        EXPECT_EQ(mesh.nb_vertices(), 4U);
        EXPECT_EQ(mesh.nb_polygons(), 2U);
        EXPECT_EQ(mesh.triangle_vertices(1), (std::array<index_t, 3>{0, 3, 2}));
        EXPECT_EQ(mesh.polygon_adjacent({0, 2}), 1U);
    }

    PolygonalSurface<3> polygonal;
    test::build_quad_grid(polygonal, 1, 1);
    // The polygonal builder's errors carry its own class prefix. The inner catch checks that
    // prefix and rethrows so that EXPECT_THROW still sees the exception. Local index 4 is out of
    // range for a quad.
    PolygonalSurfaceBuilder<3> builder{polygonal};
    for (const auto& action :
         std::vector<std::function<void()>>{[&] {
                                                builder.create_polygon(std::vector<index_t>{0, 1});
                                            },
                                            [&] {
                                                builder.set_polygon_vertex({0, 4}, 0);
                                            }}) {
        EXPECT_THROW(
            {
                try {
                    action();
                } catch (const CorvaneException& error) {
                    EXPECT_EQ(std::string{error.what()}.rfind("[PolygonalSurfaceBuilder::", 0), 0U)
                        << error.what();
                    throw;
                }
            },
            CorvaneException);
    }
    EXPECT_THROW(polygonal.polygon_vertex({0, 4}), CorvaneException);
}

// A 3 by 2 grid has 12 triangles and 12 vertices. clone() and the copy constructor must each give
// a mesh with its own attribute objects that hold copied values.
TEST(SurfaceTest, CloneAndCopyAreDeepIncludingAttributes) {
    TriangulatedSurface<3> mesh;
    test::build_triangle_grid(mesh, 3, 2);
    auto ids = test::identity_attribute(mesh.polygon_attribute_manager(), "id");
    auto heights =
        mesh.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            "height", 1.5, {});

    const std::unique_ptr<SurfaceMesh<3>> clone = mesh.clone();
    TriangulatedSurface<3> copy{mesh};
    for (SurfaceMesh<3>* duplicate : {clone.get(), static_cast<SurfaceMesh<3>*>(&copy)}) {
        ASSERT_NE(dynamic_cast<TriangulatedSurface<3>*>(duplicate), nullptr);
        test::expect_topology_matches_brute_force(*duplicate);
        auto duplicate_ids = std::dynamic_pointer_cast<VariableAttribute<unsigned>>(
            duplicate->polygon_attribute_manager().find_attribute_base("id"));
        ASSERT_NE(duplicate_ids, nullptr);
        ASSERT_NE(duplicate_ids, ids);
        EXPECT_EQ(duplicate_ids->value_at(5), 5U);
        EXPECT_TRUE(duplicate->vertex_attribute_manager().attribute_exists("height"));

        // After polygons 0 and 5 are retired and cleaned away, 10 remain, and index 4 holds old
        // polygon 6 (survivors 1, 2, 3, 4, 6, ...).
        auto builder = SurfaceMeshBuilder<3>::create(*duplicate);
        builder->retire_polygon(0);
        builder->retire_polygon(5);
        builder->clean();
        duplicate_ids->store_value(0, 100);
        EXPECT_EQ(duplicate->nb_polygons(), 10U);
        EXPECT_EQ(duplicate_ids->value_at(4), 6U);
        test::expect_topology_matches_brute_force(*duplicate);
    }
    // The original must see none of the duplicates' edits, including the 100 stored into a
    // duplicate's ids.
    EXPECT_EQ(mesh.nb_polygons(), 12U);
    EXPECT_FALSE(mesh.is_polygon_retired(0));
    EXPECT_EQ(ids->value_at(0), 0U);
    EXPECT_EQ(ids->value_at(4), 4U);
    EXPECT_EQ(heights->nb_values(), 12U);
    test::expect_topology_matches_brute_force(mesh);
}

// A 100 by 100 grid has 20000 triangles and 101 * 101 = 10201 vertices, about half a vertex per
// triangle. Per-vertex storage therefore counts about half per triangle, and the total must land
// between 36 and 42 bytes per triangle.
TEST(SurfaceTest, RegularGridStaysWithinTheMemoryBudget) {
    TriangulatedSurface<3> mesh;
    test::build_triangle_grid(mesh, 100, 100);
    const double per_triangle =
        static_cast<double>(mesh.memory_bytes()) / static_cast<double>(mesh.nb_polygons());
    // 12 B of vertices, 12 B of adjacency, about 12 B of points, 2 B of vertex corners and 2 B
    // of corner counts: well within the 48 B budget.
    EXPECT_LE(per_triangle, 42.0);
    EXPECT_GE(per_triangle, 36.0);
}

}  // namespace
}  // namespace zelvar
