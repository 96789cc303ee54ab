/*
 * Tests PointSet and its builder. It checks that points and an "id" attribute follow permutation
 * and deletion, that clean has nothing to remove, that a clone is independent and that
 * out-of-range indices throw. It also checks that creating a point from a reference to one of the
 * mesh's own points gives the right value for point sets, edged curves and triangulated surfaces.
 */
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/mesh/edged_curve_builder.h>
#include <zelvar/mesh/point_set_builder.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

#include "mesh_test_support.h"

namespace zelvar {
namespace {

TEST(PointSetTest, PointsAndAttributesFollowDeletionAndPermutation) {
    PointSet<2> points;
    PointSetBuilder<2> builder{points};
    EXPECT_EQ(builder.create_vertices(3), 0U);
    for (index_t v = 0; v < 3; ++v) {
        builder.set_point(v, Point<2>{{v * 1.0, -1.0 * v}});
    }
    EXPECT_EQ(builder.create_point(Point<2>{{3.0, -3.0}}), 3U);
    auto ids = test::identity_attribute(points.vertex_attribute_manager(), "id");
    EXPECT_EQ(builder.create_vertex(), 4U);
    EXPECT_EQ(ids->value_at(4), NO_ID) << "a new vertex takes the default value";
    EXPECT_EQ(points.point(4), Point<2>{});

    // New position i takes old vertex permutation[i], so the ids become {NO_ID, 2, 0, 3, 1};
    // deleting positions 0 and 3 below leaves {2, 0, 1}.
    builder.permute_vertices(std::vector<index_t>{4, 2, 0, 3, 1});
    const auto old_to_new = builder.delete_vertices({true, false, false, true, false});
    EXPECT_EQ(old_to_new, (std::vector<index_t>{NO_ID, 0, 1, NO_ID, 2}));
    ASSERT_EQ(points.nb_vertices(), 3U);
    EXPECT_EQ(points.vertex_attribute_manager().nb_elements(), 3U);
    const std::vector<unsigned> expected{2, 0, 1};
    for (index_t v = 0; v < 3; ++v) {
        EXPECT_EQ(ids->value_at(v), expected[v]);
        // Each vertex's x was set to its creation index, so the points must match the ids.
        EXPECT_EQ(points.point(v).value(0), expected[v]);
    }
    // Nothing to clean in a point set.
    EXPECT_EQ(builder.clean(), (std::vector<index_t>{0, 1, 2}));

    auto clone = points.clone();
    PointSetBuilder<2>{*clone}.set_point(0, Point<2>{{9.0, 9.0}});
    // The original vertex 0 keeps x = 2 after the clone's point is changed.
    EXPECT_EQ(points.point(0).value(0), 2.0);
    // Only vertices 0 to 2 remain after the deletion.
    EXPECT_THROW(points.point(3), CorvaneException);
    EXPECT_THROW(builder.set_point(3, Point<2>{}), CorvaneException);
}

// Creating a point from a reference to one of the mesh's own points must survive the growth of
// the point array.
template <typename Mesh, typename Builder>
void expect_copying_own_points_is_safe() {
    Mesh mesh;
    Builder builder{mesh};
    builder.create_point(Point<3>{{1.0, 2.0, 3.0}});
    // mesh.point(v) refers into the mesh's own storage while create_point grows it; 100 insertions
    // give that storage many chances to reallocate.
    for (index_t v = 0; v < 100; ++v) {
        EXPECT_EQ(builder.create_point(mesh.point(v)), v + 1);
    }
    for (index_t v = 0; v <= 100; ++v) {
        // Every vertex must equal the first point, which a copy made from storage that had already
        // moved would break.
        ASSERT_EQ(mesh.point(v), (Point<3>{{1.0, 2.0, 3.0}})) << "vertex " << v;
    }
}

TEST(PointSetTest, CreatingAPointFromOneOfTheMeshsOwnPointsIsSafe) {
    expect_copying_own_points_is_safe<PointSet<3>, PointSetBuilder<3>>();
    expect_copying_own_points_is_safe<EdgedCurve<3>, EdgedCurveBuilder<3>>();
    expect_copying_own_points_is_safe<TriangulatedSurface<3>, TriangulatedSurfaceBuilder<3>>();
}

}  // namespace
}  // namespace zelvar
