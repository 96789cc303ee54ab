/*
 * Builds small sample models through an assembler. Points are added first, and their indices are
 * reused for corners, lines, patches and triangle lists. Surfaces are then tied to bounding or
 * internal lines through the assembler's builder. Each public builder raises its counts with
 * at_least before use. make_blocks serves the grid and single-square samples, while the cube,
 * annulus, cylinder and fins lay out their points by hand.
 */
#include <zelvar/samples/sample_models.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "model_assembler.h"

namespace zelvar {
namespace samples {
namespace {

constexpr double PI = 3.14159265358979323846;

// Raises a count to a floor: at_least(0, 3) gives 3 and at_least(8, 3) gives 8.
index_t at_least(index_t value, index_t minimum) {
    return std::max(value, minimum);
}

// A unit square (times size) at the origin, in the plane z = 0 for a BRep.
template <index_t dim>
Point<dim> planar_point(double x, double y) {
    // Only coordinates 0 and 1 are written.
    Point<dim> point;
    point.set_value(0, x);
    point.set_value(1, y);
    return point;
}

template <index_t dim>
typename detail::ModelAssembler<dim>::Model make_blocks(index_t columns, index_t rows,
                                                        index_t resolution, double size,
                                                        SurfaceMeshKind kind) {
    typename detail::ModelAssembler<dim>::Model model;
    detail::ModelAssembler<dim> assembler{model};
    // Holds (columns + 1) by (rows + 1) point indices, so 2 columns and 1 row give 6 corners and 2
    // patches. Neighbouring cells are passed the same indices for the corners they share.
    std::vector<std::vector<index_t>> corners(columns + 1, std::vector<index_t>(rows + 1));
    for (index_t i = 0; i <= columns; ++i) {
        for (index_t j = 0; j <= rows; ++j) {
            corners[i][j] = assembler.add_point(planar_point<dim>(i * size, j * size));
            assembler.add_corner(corners[i][j]);
        }
    }
    for (index_t i = 0; i < columns; ++i) {
        for (index_t j = 0; j < rows; ++j) {
            // Corners go counterclockwise in the plane, (i, j), (i+1, j), (i+1, j+1), (i, j+1),
            // and each cell is split at the given resolution.
            assembler.add_patch(corners[i][j], corners[i + 1][j], corners[i + 1][j + 1],
                                corners[i][j + 1], resolution, kind);
        }
    }
    return model;
}

}  // namespace

BRep make_cube(index_t resolution, double size) {
    // Only resolution is clamped; size is used as given.
    resolution = at_least(resolution, 1);
    BRep model;
    detail::ModelAssembler<3> assembler{model};
    // corner[x][y][z]
    index_t corner[2][2][2];
    for (index_t x = 0; x < 2; ++x) {
        for (index_t y = 0; y < 2; ++y) {
            for (index_t z = 0; z < 2; ++z) {
                // An index of 0 or 1 on an axis maps to coordinate 0 or size, so corner[1][0][1]
                // sits at (size, 0, size).
                corner[x][y][z] = assembler.add_point(Point<3>{{x * size, y * size, z * size}});
                assembler.add_corner(corner[x][y][z]);
            }
        }
    }
    // Faces as (00, 10, 11, 01) with (10 - 00) x (01 - 00) pointing outwards.
    const std::array<std::array<index_t, 4>, 6> faces{{
        {corner[0][0][0], corner[0][0][1], corner[0][1][1], corner[0][1][0]},
        {corner[1][0][0], corner[1][1][0], corner[1][1][1], corner[1][0][1]},
        {corner[0][0][0], corner[1][0][0], corner[1][0][1], corner[0][0][1]},
        {corner[0][1][0], corner[0][1][1], corner[1][1][1], corner[1][1][0]},
        {corner[0][0][0], corner[0][1][0], corner[1][1][0], corner[1][0][0]},
        {corner[0][0][1], corner[1][0][1], corner[1][1][1], corner[0][1][1]},
    }};
    for (const auto& face : faces) {
        // Each face becomes one triangulated patch at the same resolution, built on the cube's
        // eight shared corners.
        assembler.add_patch(face[0], face[1], face[2], face[3], resolution,
                            SurfaceMeshKind::triangulated);
    }
    return model;
}

Section make_square_blocks(index_t columns, index_t rows, index_t resolution, double size) {
    return make_blocks<2>(at_least(columns, 1), at_least(rows, 1), at_least(resolution, 1), size,
                          SurfaceMeshKind::triangulated);
}

BRep make_closed_lines(index_t segments) {
    segments = at_least(segments, 3);
    // One ring per eight segments, with at least one. For example, 16 segments give 2 rings, so
    // three circles at radii 1.0, 0.75 and 0.5.
    const index_t rings = std::max<index_t>(1, segments / 8);
    constexpr double outer_radius = 1.0;
    constexpr double inner_radius = 0.5;
    BRep model;
    detail::ModelAssembler<3> assembler{model};
    // ring[k][i]: circle k (0 outer, rings inner) at angle i.
    std::vector<std::vector<index_t>> ring(rings + 1, std::vector<index_t>(segments));
    for (index_t k = 0; k <= rings; ++k) {
        const double radius =
            outer_radius + (inner_radius - outer_radius) * static_cast<double>(k) / rings;
        for (index_t i = 0; i < segments; ++i) {
            const double angle = 2 * PI * i / segments;
            ring[k][i] = assembler.add_point(
                Point<3>{{radius * std::cos(angle), radius * std::sin(angle), 0}});
        }
    }
    // Only the first outer point is a corner, and the outer line repeats it at the end to close
    // the loop.
    assembler.add_corner(ring[0][0]);
    auto outer = ring[0];
    outer.push_back(ring[0][0]);
    const uuid outer_line = assembler.add_line(outer);
    const uuid inner_line = assembler.add_line(ring[rings], true);

    std::vector<std::vector<index_t>> triangles;
    for (index_t k = 0; k < rings; ++k) {
        for (index_t i = 0; i < segments; ++i) {
            // The modulo wraps the last segment back to angle 0. Each band between circles k and
            // k+1 gets 2 * segments triangles, making 2 * rings * segments in all.
            const index_t next = (i + 1) % segments;
            const index_t a = ring[k][i];
            const index_t b = ring[k][next];
            const index_t c = ring[k + 1][next];
            const index_t d = ring[k + 1][i];
            triangles.push_back({a, b, c});
            triangles.push_back({a, c, d});
        }
    }
    // A single surface covers the whole annulus, and both circles are registered as its
    // boundaries.
    const uuid surface = assembler.add_surface(triangles, SurfaceMeshKind::triangulated);
    assembler.builder().add_line_surface_boundary(outer_line, surface);
    assembler.builder().add_line_surface_boundary(inner_line, surface);
    return model;
}

BRep make_cylinder(index_t segments) {
    segments = at_least(segments, 3);
    // One ring per four segments, with at least one. For example, 8 segments give 2 rings at
    // heights 0, 0.5 and 1, and 3 segments still give one ring.
    const index_t rings = std::max<index_t>(1, segments / 4);
    constexpr double radius = 0.5;
    BRep model;
    detail::ModelAssembler<3> assembler{model};
    // ring[k][i]: height k / rings, angle i.
    std::vector<std::vector<index_t>> ring(rings + 1, std::vector<index_t>(segments));
    for (index_t k = 0; k <= rings; ++k) {
        for (index_t i = 0; i < segments; ++i) {
            const double angle = 2 * PI * i / segments;
            ring[k][i] =
                assembler.add_point(Point<3>{{radius * std::cos(angle), radius * std::sin(angle),
                                              static_cast<double>(k) / rings}});
        }
    }
    // The cap centres are added after all ring points and are not made corners.
    const index_t bottom_centre = assembler.add_point(Point<3>{{0, 0, 0}});
    const index_t top_centre = assembler.add_point(Point<3>{{0, 0, 1}});
    std::vector<uuid> circles;
    // Only the bottom and top circles become lines, so circles[0] is the bottom and circles[1] the
    // top. Each gets a corner at angle 0 and repeats its first point to close.
    for (const index_t k : {index_t{0}, rings}) {
        assembler.add_corner(ring[k][0]);
        auto circle = ring[k];
        circle.push_back(ring[k][0]);
        circles.push_back(assembler.add_line(circle));
    }
    // The seam climbs angle 0 between the two circle corners. It is declared internal to the side
    // surface rather than a boundary of it.
    std::vector<index_t> seam;
    for (index_t k = 0; k <= rings; ++k) {
        seam.push_back(ring[k][0]);
    }
    const uuid seam_line = assembler.add_line(seam);

    // Outward normals: the side faces away from the axis, the caps face down and up.
    std::vector<std::vector<index_t>> side;
    for (index_t k = 0; k < rings; ++k) {
        for (index_t i = 0; i < segments; ++i) {
            const index_t next = (i + 1) % segments;
            side.push_back({ring[k][i], ring[k][next], ring[k + 1][next]});
            side.push_back({ring[k][i], ring[k + 1][next], ring[k + 1][i]});
        }
    }
    std::vector<std::vector<index_t>> bottom;
    std::vector<std::vector<index_t>> top;
    for (index_t i = 0; i < segments; ++i) {
        const index_t next = (i + 1) % segments;
        // Each cap is a fan from its centre. The bottom lists next before i and the top lists i
        // before next, so their windings are opposite.
        bottom.push_back({bottom_centre, ring[0][next], ring[0][i]});
        top.push_back({top_centre, ring[rings][i], ring[rings][next]});
    }
    const uuid side_surface = assembler.add_surface(side, SurfaceMeshKind::triangulated);
    const uuid bottom_surface = assembler.add_surface(bottom, SurfaceMeshKind::triangulated);
    const uuid top_surface = assembler.add_surface(top, SurfaceMeshKind::triangulated);
    auto& builder = assembler.builder();
    builder.add_line_surface_boundary(circles[0], side_surface);
    builder.add_line_surface_boundary(circles[0], bottom_surface);
    builder.add_line_surface_boundary(circles[1], side_surface);
    builder.add_line_surface_boundary(circles[1], top_surface);
    builder.add_line_surface_internal_relationship(seam_line, side_surface);
    return model;
}

BRep make_fins(index_t resolution) {
    resolution = at_least(resolution, 1);
    BRep model;
    detail::ModelAssembler<3> assembler{model};
    const index_t bottom = assembler.add_point(Point<3>{{0, 0, 0}});
    const index_t top = assembler.add_point(Point<3>{{0, 0, 1}});
    assembler.add_corner(bottom);
    assembler.add_corner(top);
    // Three fins at 120 degree steps, each a unit square from the axis out to radius 1. All three
    // patches are handed the same two axis corners.
    for (index_t fin = 0; fin < 3; ++fin) {
        const double angle = 2 * PI * fin / 3;
        const double x = std::cos(angle);
        const double y = std::sin(angle);
        const index_t outer_bottom = assembler.add_point(Point<3>{{x, y, 0}});
        const index_t outer_top = assembler.add_point(Point<3>{{x, y, 1}});
        assembler.add_corner(outer_bottom);
        assembler.add_corner(outer_top);
        assembler.add_patch(bottom, outer_bottom, outer_top, top, resolution,
                            SurfaceMeshKind::triangulated);
    }
    return model;
}

BRep make_polygonal_square(index_t resolution) {
    // A single unit cell with polygonal meshes. make_reference_grid differs only in using
    // triangulated meshes.
    return make_blocks<3>(1, 1, at_least(resolution, 1), 1.0, SurfaceMeshKind::polygonal);
}

BRep make_reference_grid(index_t cells) {
    return make_blocks<3>(1, 1, at_least(cells, 1), 1.0, SurfaceMeshKind::triangulated);
}

}  // namespace samples
}  // namespace zelvar
