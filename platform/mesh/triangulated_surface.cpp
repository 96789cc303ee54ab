#include <zelvar/mesh/triangulated_surface.h>

#include <zelvar/geometry/distance.h>

#include "mesh_arrays.h"
#include "surface_topology.h"

namespace zelvar {

template <index_t dim>
TriangulatedSurface<dim>::TriangulatedSurface() = default;
template <index_t dim>
TriangulatedSurface<dim>::TriangulatedSurface(const TriangulatedSurface& other) = default;
template <index_t dim>
TriangulatedSurface<dim>::TriangulatedSurface(TriangulatedSurface&& other) noexcept = default;
template <index_t dim>
TriangulatedSurface<dim>& TriangulatedSurface<dim>::operator=(const TriangulatedSurface& other) =
    default;
template <index_t dim>
TriangulatedSurface<dim>& TriangulatedSurface<dim>::operator=(
    TriangulatedSurface&& other) noexcept = default;
template <index_t dim>
TriangulatedSurface<dim>::~TriangulatedSurface() = default;

template <index_t dim>
typename SurfaceMesh<dim>::PolygonsAroundVertex TriangulatedSurface<dim>::polygons_around_vertex(
    index_t vertex) const {
    detail::check_index("TriangulatedSurface::polygons_around_vertex", "Vertex", vertex,
                        this->nb_vertices());
    return detail::SurfaceTopology::polygons_around_vertex(*this, vertex);
}

template <index_t dim>
std::optional<PolygonEdge> TriangulatedSurface<dim>::polygon_edge_from_vertices(index_t v0,
                                                                                index_t v1) const {
    detail::check_index("TriangulatedSurface::polygon_edge_from_vertices", "Vertex", v0,
                        this->nb_vertices());
    return detail::SurfaceTopology::polygon_edge_from_vertices(*this, v0, v1);
}

template <index_t dim>
double TriangulatedSurface<dim>::polygon_area(index_t polygon) const {
    detail::check_index("TriangulatedSurface::polygon_area", "Polygon", polygon,
                        this->nb_polygons());
    return triangle_area(triangle(polygon));
}

template <index_t dim>
std::unique_ptr<SurfaceMesh<dim>> TriangulatedSurface<dim>::clone() const {
    return std::make_unique<TriangulatedSurface>(*this);
}

template <index_t dim>
std::size_t TriangulatedSurface<dim>::memory_bytes() const {
    return SurfaceMesh<dim>::memory_bytes() + detail::capacity_bytes(vertices_) +
           detail::capacity_bytes(adjacents_);
}

template <index_t dim>
index_t TriangulatedSurface<dim>::create_polygon_impl(absl::Span<const index_t> vertices) {
    const index_t polygon = this->nb_polygons();
    vertices_.push_back({vertices[0], vertices[1], vertices[2]});
    adjacents_.push_back({NO_ID, NO_ID, NO_ID});
    this->polygon_retired_.push_back(false);
    this->polygon_attributes_.resize(polygon + 1);
    detail::SurfaceTopology::link_new_polygon(*this, polygon);
    return polygon;
}

template <index_t dim>
void TriangulatedSurface<dim>::reserve_polygons_impl(index_t count) {
    vertices_.reserve(count);
    adjacents_.reserve(count);
    this->polygon_retired_.reserve(count);
    this->polygon_attributes_.reserve(count);
}

template <index_t dim>
void TriangulatedSurface<dim>::set_polygon_vertex_impl(const PolygonVertex& polygon_vertex,
                                                       index_t vertex) {
    detail::SurfaceTopology::set_polygon_vertex(*this, polygon_vertex, vertex);
}

template <index_t dim>
void TriangulatedSurface<dim>::set_polygon_adjacent_impl(const PolygonEdge& polygon_edge,
                                                         index_t adjacent) {
    adjacents_[polygon_edge.polygon_id][polygon_edge.edge_id] = adjacent;
}

template <index_t dim>
void TriangulatedSurface<dim>::compute_polygon_adjacencies_impl() {
    detail::SurfaceTopology::compute_adjacencies(*this);
    detail::SurfaceTopology::fill_missing_links(*this);
}

template <index_t dim>
void TriangulatedSurface<dim>::retire_polygon_impl(index_t polygon) {
    detail::SurfaceTopology::retire_polygon(*this, polygon);
}

template <index_t dim>
void TriangulatedSurface<dim>::replace_vertex_impl(index_t old_vertex, index_t new_vertex) {
    detail::SurfaceTopology::replace_vertex(*this, old_vertex, new_vertex);
}

template <index_t dim>
void TriangulatedSurface<dim>::delete_polygons_impl(const std::vector<bool>& to_delete,
                                                    absl::Span<const index_t> old_to_new) {
    // Retiring first moves the vertex corners and the neighbours' links off the deleted ones.
    for (index_t polygon = 0; polygon < this->nb_polygons(); ++polygon) {
        if (to_delete[polygon]) {
            detail::SurfaceTopology::retire_polygon(*this, polygon);
        }
    }
    for (auto& adjacents : adjacents_) {
        for (index_t& adjacent : adjacents) {
            adjacent = detail::remap(adjacent, old_to_new);
        }
    }
    for (index_t& corner : this->vertex_corners_) {
        if (corner != NO_ID) {
            const index_t polygon = old_to_new[corner / 3];
            corner = polygon == NO_ID ? NO_ID : 3 * polygon + corner % 3;
        }
    }
    detail::erase_masked(vertices_, to_delete);
    detail::erase_masked(adjacents_, to_delete);
    detail::erase_masked(this->polygon_retired_, to_delete);
    this->polygon_attributes_.delete_elements(to_delete);
    detail::SurfaceTopology::fill_missing_links(*this);
}

template <index_t dim>
void TriangulatedSurface<dim>::permute_polygons_impl(absl::Span<const index_t> permutation,
                                                     absl::Span<const index_t> old_to_new) {
    for (auto& adjacents : adjacents_) {
        for (index_t& adjacent : adjacents) {
            adjacent = detail::remap(adjacent, old_to_new);
        }
    }
    for (index_t& corner : this->vertex_corners_) {
        if (corner != NO_ID) {
            corner = 3 * old_to_new[corner / 3] + corner % 3;
        }
    }
    detail::permute(vertices_, permutation);
    detail::permute(adjacents_, permutation);
    detail::permute(this->polygon_retired_, permutation);
    this->polygon_attributes_.permute_elements(permutation);
}

template <index_t dim>
std::vector<bool> TriangulatedSurface<dim>::unused_vertices() const {
    return detail::SurfaceTopology::unused_vertices(*this);
}

template <index_t dim>
void TriangulatedSurface<dim>::delete_vertices_impl(const std::vector<bool>& to_delete,
                                                    absl::Span<const index_t> old_to_new) {
    SurfaceMesh<dim>::delete_vertices_impl(to_delete, old_to_new);
    for (auto& vertices : vertices_) {
        for (index_t& vertex : vertices) {
            vertex = detail::remap(vertex, old_to_new);
        }
    }
}

template <index_t dim>
void TriangulatedSurface<dim>::permute_vertices_impl(absl::Span<const index_t> permutation,
                                                     absl::Span<const index_t> old_to_new) {
    SurfaceMesh<dim>::permute_vertices_impl(permutation, old_to_new);
    for (auto& vertices : vertices_) {
        for (index_t& vertex : vertices) {
            vertex = detail::remap(vertex, old_to_new);
        }
    }
}

template class TriangulatedSurface<2>;
template class TriangulatedSurface<3>;

}  // namespace zelvar
