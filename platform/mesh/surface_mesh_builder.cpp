/*
 * Validates each edit request against the wrapped surface, then hands it to the surface's *_impl
 * method, which does the storage and topology work. create picks the concrete builder from the
 * mesh's dynamic type. Every index, size, mask and permutation is checked before anything changes,
 * and a bad one is reported through fail with the operation name. clean deletes retired polygons
 * first and then the vertices no remaining polygon uses; the delete methods return the old-to-new
 * maps so callers can renumber their own indices.
 */
#include <zelvar/mesh/surface_mesh_builder.h>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/mesh/polygonal_surface_builder.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

#include "mesh_arrays.h"

namespace zelvar {

template <index_t dim>
std::unique_ptr<SurfaceMeshBuilder<dim>> SurfaceMeshBuilder<dim>::create(SurfaceMesh<dim>& mesh) {
    // The mesh's dynamic type picks the builder; a surface that is neither kind throws.
    if (auto* triangulated = dynamic_cast<TriangulatedSurface<dim>*>(&mesh)) {
        return std::make_unique<TriangulatedSurfaceBuilder<dim>>(*triangulated);
    }
    if (auto* polygonal = dynamic_cast<PolygonalSurface<dim>*>(&mesh)) {
        return std::make_unique<PolygonalSurfaceBuilder<dim>>(*polygonal);
    }
    throw CorvaneException{"[SurfaceMeshBuilder::create] Unknown kind of surface mesh"};
}

template <index_t dim>
SurfaceMeshBuilder<dim>::SurfaceMeshBuilder(SurfaceMesh<dim>& mesh)
    : VertexSetBuilder(mesh), surface_(mesh) {}

template <index_t dim>
SurfaceMeshBuilder<dim>::~SurfaceMeshBuilder() = default;

template <index_t dim>
void SurfaceMeshBuilder<dim>::set_point(index_t vertex, const Point<dim>& point) {
    this->check_vertex("set_point", vertex);
    surface_.points_[vertex] = point;
}

template <index_t dim>
index_t SurfaceMeshBuilder<dim>::create_point(const Point<dim>& point) {
    // The point may be one of this mesh's, which creating a vertex can move.
    const Point<dim> copy = point;
    const index_t vertex = this->create_vertex();
    surface_.points_[vertex] = copy;
    return vertex;
}

template <index_t dim>
index_t SurfaceMeshBuilder<dim>::create_polygon(absl::Span<const index_t> vertices) {
    // The size and every vertex are checked before the count, so a rejected polygon leaves the
    // mesh untouched.
    check_polygon_size("create_polygon", vertices.size());
    for (const index_t vertex : vertices) {
        this->check_vertex("create_polygon", vertex);
    }
    // Refused at NO_ID - 1 polygons, so the count after creation never reaches NO_ID.
    if (surface_.nb_polygons() == NO_ID - 1) {
        this->fail("create_polygon", "Too many polygons");
    }
    return surface_.create_polygon_impl(vertices);
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::reserve_polygons(index_t count) {
    surface_.reserve_polygons_impl(count);
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::set_polygon_vertex(const PolygonVertex& polygon_vertex,
                                                 index_t vertex) {
    check_polygon("set_polygon_vertex", polygon_vertex.polygon_id);
    // The local index must be below the polygon's own corner count; it is printed as an int so it
    // shows as a number.
    if (polygon_vertex.vertex_id >= surface_.nb_polygon_vertices(polygon_vertex.polygon_id)) {
        this->fail("set_polygon_vertex",
                   absl::StrCat("Polygon ", polygon_vertex.polygon_id, " has no vertex ",
                                static_cast<int>(polygon_vertex.vertex_id)));
    }
    this->check_vertex("set_polygon_vertex", vertex);
    surface_.set_polygon_vertex_impl(polygon_vertex, vertex);
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::set_polygon_adjacent(const PolygonEdge& polygon_edge,
                                                   index_t adjacent) {
    check_polygon_edge("set_polygon_adjacent", polygon_edge);
    // NO_ID is accepted and marks the edge as a border.
    if (adjacent != NO_ID) {
        check_polygon("set_polygon_adjacent", adjacent);
    }
    surface_.set_polygon_adjacent_impl(polygon_edge, adjacent);
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::compute_polygon_adjacencies() {
    surface_.compute_polygon_adjacencies_impl();
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::retire_polygon(index_t polygon) {
    check_polygon("retire_polygon", polygon);
    surface_.retire_polygon_impl(polygon);
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::replace_vertex(index_t old_vertex, index_t new_vertex) {
    this->check_vertex("replace_vertex", old_vertex);
    this->check_vertex("replace_vertex", new_vertex);
    // Both vertices are checked even when they are equal, which makes the call a validated no-op.
    if (old_vertex != new_vertex) {
        surface_.replace_vertex_impl(old_vertex, new_vertex);
    }
}

template <index_t dim>
std::vector<index_t> SurfaceMeshBuilder<dim>::delete_polygons(const std::vector<bool>& to_delete) {
    // The mask needs one flag per polygon; the map built from it goes to the mesh and is returned
    // to the caller.
    this->check_mask("delete_polygons", to_delete, surface_.nb_polygons());
    std::vector<index_t> old_to_new = detail::mapping_from_mask(to_delete);
    surface_.delete_polygons_impl(to_delete, old_to_new);
    return old_to_new;
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::permute_polygons(absl::Span<const index_t> permutation) {
    // The permutation is validated here, and the old-to-new map that comes back is what the mesh
    // uses to rewrite its stored polygon indices.
    const std::vector<index_t> old_to_new =
        this->check_permutation("permute_polygons", permutation, surface_.nb_polygons());
    surface_.permute_polygons_impl(permutation, old_to_new);
}

template <index_t dim>
std::vector<index_t> SurfaceMeshBuilder<dim>::delete_isolated_vertices() {
    return this->delete_vertices(surface_.unused_vertices());
}

template <index_t dim>
std::vector<index_t> SurfaceMeshBuilder<dim>::clean() {
    // A copy: the mesh shrinks its own flags while it deletes.
    const std::vector<bool> retired(surface_.polygon_retired_.begin(),
                                    surface_.polygon_retired_.end());
    // Deleting retired polygons first matters: the unused-vertex scan also counts corners of
    // retired polygons, so in the other order vertices used only by retired polygons would be
    // kept.
    delete_polygons(retired);
    return delete_isolated_vertices();
}

template <index_t dim>
const char* SurfaceMeshBuilder<dim>::builder_name() const {
    return "SurfaceMeshBuilder";
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::check_polygon_size(const char* operation, std::size_t size) const {
    // Sizes from 3 up to NO_LID pass; a 2-vertex polygon fails, for example.
    if (size < 3 || size > NO_LID) {
        this->fail(operation, absl::StrCat("A polygon cannot have ", size, " vertices"));
    }
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::check_polygon(const char* operation, index_t polygon) const {
    // NO_ID is out of range too, and is named as such instead of printed as a huge number.
    if (polygon >= surface_.nb_polygons()) {
        this->fail(operation,
                   absl::StrCat("Polygon ", polygon == NO_ID ? "NO_ID" : absl::StrCat(polygon),
                                " is out of range (", surface_.nb_polygons(), " polygons)"));
    }
}

template <index_t dim>
void SurfaceMeshBuilder<dim>::check_polygon_edge(const char* operation,
                                                 const PolygonEdge& polygon_edge) const {
    check_polygon(operation, polygon_edge.polygon_id);
    // A polygon has as many edges as vertices, so the edge index is checked against its vertex
    // count.
    if (polygon_edge.edge_id >= surface_.nb_polygon_vertices(polygon_edge.polygon_id)) {
        this->fail(operation, absl::StrCat("Polygon ", polygon_edge.polygon_id, " has no edge ",
                                           static_cast<int>(polygon_edge.edge_id)));
    }
}

// Explicit instantiations for 2D and 3D surfaces.
template class SurfaceMeshBuilder<2>;
template class SurfaceMeshBuilder<3>;

}  // namespace zelvar
