#pragma once

#include <zelvar/model/brep.h>
#include <zelvar/model/section.h>

// Sample models at a chosen resolution. Every model is conformal: where components meet, their
// mesh vertices are bound to the same unique vertices, and every line edge is an edge of the
// surfaces the line bounds. Resolutions below 1 are taken as 1.
namespace zelvar {
namespace samples {

// A cube [0, size]^3: 8 corners, 12 lines of `resolution` edges, 6 triangulated faces, each a
// resolution x resolution grid of cells cut in two triangles.
BRep make_cube(index_t resolution, double size = 1.0);

// A block of columns x rows unit squares (times size) in the plane, sharing their lines: each
// square is a triangulated surface of resolution x resolution cells.
Section make_square_blocks(index_t columns, index_t rows, index_t resolution, double size = 1.0);

// A flat annulus (outer radius 1, inner radius 0.5, z = 0) with two closed lines: the outer
// circle starts and ends at its only corner (first and last mesh vertex both on it), the inner
// circle has no corner and its mesh is a loop. `segments` edges per circle (at least 3), rings
// of triangles between them.
BRep make_closed_lines(index_t segments);

// A closed cylinder (radius 0.5, height 1, axis z from the origin): a side tube and two disk
// caps, triangulated, bounded by the bottom and top circles of `segments` edges (at least 3).
// Each circle starts and ends at its only corner; a seam line of `segments / 4` edges (at least
// one) joins the two corners inside the side surface, whose mesh is not cut along it. Each cap
// is a fan around its centre.
BRep make_cylinder(index_t segments);

// Three rectangular triangulated fins (1 x 1) meeting at one line along the z axis, which
// bounds all three surfaces. Lines have `resolution` edges.
BRep make_fins(index_t resolution);

// A unit square whose surface mesh is polygonal: resolution x resolution quads, 4 lines and
// 4 corners.
BRep make_polygonal_square(index_t resolution);

// The reference grid: a unit square at z = 0 of cells x cells square cells, each cut along the
// same diagonal, with its 4 boundary lines and 4 corners.
BRep make_reference_grid(index_t cells);

}  // namespace samples
}  // namespace zelvar
