/*
 * Builds and edits triangle surface meshes on top of the general surface builder. Each operation
 * first checks its vertex indices, triangle edges or polygon size, then hands the change to the
 * base create_polygon or to the mesh's split_edge_impl. Any failed check goes through fail under
 * the name of the public operation that made it. The template is compiled here for 2 and 3
 * dimensions.
 */
#include <zelvar/mesh/triangulated_surface_builder.h>

#include <absl/strings/str_cat.h>

namespace zelvar {

template <index_t dim>
TriangulatedSurfaceBuilder<dim>::TriangulatedSurfaceBuilder(TriangulatedSurface<dim>& mesh)
    : SurfaceMeshBuilder<dim>(mesh), triangles_(mesh) {}

template <index_t dim>
TriangulatedSurfaceBuilder<dim>::~TriangulatedSurfaceBuilder() = default;

template <index_t dim>
index_t TriangulatedSurfaceBuilder<dim>::create_triangle(const std::array<index_t, 3>& vertices) {
    // Each of the three indices is checked here, so a bad one is reported under create_triangle.
    for (const index_t vertex : vertices) {
        this->check_vertex("create_triangle", vertex);
    }
    return this->create_polygon(vertices);
}

template <index_t dim>
std::array<std::array<index_t, 2>, 2> TriangulatedSurfaceBuilder<dim>::split_edge(
    const PolygonEdge& first, const PolygonEdge& second, index_t middle) {
    this->check_vertex("split_edge", middle);
    std::array<std::array<index_t, 2>, 2> ends{};
    const std::array<PolygonEdge, 2> sides{first, second};
    // A side whose polygon_id is NO_ID is skipped and its ends stay zero. For a live side, ends[k]
    // records its edge as (vertex at edge_id, next vertex in the triangle's order).
    for (std::size_t k = 0; k < 2; ++k) {
        const PolygonEdge& side = sides[k];
        if (side.polygon_id == NO_ID) {
            continue;
        }
        this->check_polygon_edge("split_edge", side);
        if (triangles_.is_polygon_retired(side.polygon_id)) {
            this->fail("split_edge", absl::StrCat("Triangle ", side.polygon_id, " is retired"));
        }
        const auto& vertices = triangles_.triangle_vertices(side.polygon_id);
        ends[k] = {vertices[side.edge_id], vertices[(side.edge_id + 1) % 3]};
    }
    if (first.polygon_id == NO_ID && second.polygon_id == NO_ID) {
        this->fail("split_edge", "No triangle holds the edge");
    }
    // Two triangles sharing an edge run through it in opposite directions. If the first holds it
    // as (4, 7), the second must hold (7, 4), so ends[0][0] == ends[1][1] and ends[0][1] ==
    // ends[1][0]. Naming one triangle for both sides is also rejected.
    if (first.polygon_id != NO_ID && second.polygon_id != NO_ID &&
        (first.polygon_id == second.polygon_id || ends[0][0] != ends[1][1] ||
         ends[0][1] != ends[1][0])) {
        this->fail(
            "split_edge",
            absl::StrCat("Edges (", first.polygon_id, ", ", static_cast<int>(first.edge_id),
                         ") and (", second.polygon_id, ", ", static_cast<int>(second.edge_id),
                         ") are not the two sides of one edge"));
    }
    // Only reached once at least one side is live and, if both are, they match. The result comes
    // unchanged from split_edge_impl.
    return triangles_.split_edge_impl(sides, middle);
}

template <index_t dim>
const char* TriangulatedSurfaceBuilder<dim>::builder_name() const {
    return "TriangulatedSurfaceBuilder";
}

template <index_t dim>
void TriangulatedSurfaceBuilder<dim>::check_polygon_size(const char* operation,
                                                         std::size_t size) const {
    // Rejects any polygon size other than 3, with the calling operation's name in the message.
    if (size != 3) {
        this->fail(operation, absl::StrCat("A triangle has 3 vertices, not ", size));
    }
}

// Explicit instantiations let the template bodies live in this source file.
template class TriangulatedSurfaceBuilder<2>;
template class TriangulatedSurfaceBuilder<3>;

}  // namespace zelvar
