/*
 * Stores polygons of any size in flat per-corner arrays. The corners of polygon p occupy positions
 * offsets_[p] up to offsets_[p + 1]. At each corner, vertices_ holds its vertex, adjacents_ the
 * polygon across the edge that starts there, and corner_polygons_ the owning polygon. Queries
 * check their indices and then read these arrays or pass the work to SurfaceTopology. Deleting or
 * permuting polygons rewrites every corner array in the new order through rebuild_polygons.
 * Deleting or permuting vertices only renumbers the entries of vertices_.
 */
#include <zelvar/mesh/polygonal_surface.h>

#include "mesh_arrays.h"
#include "surface_topology.h"

namespace zelvar {

template <index_t dim>
PolygonalSurface<dim>::PolygonalSurface() = default;
template <index_t dim>
PolygonalSurface<dim>::PolygonalSurface(const PolygonalSurface& other) = default;
template <index_t dim>
PolygonalSurface<dim>::PolygonalSurface(PolygonalSurface&& other) noexcept = default;
template <index_t dim>
PolygonalSurface<dim>& PolygonalSurface<dim>::operator=(const PolygonalSurface& other) = default;
template <index_t dim>
PolygonalSurface<dim>& PolygonalSurface<dim>::operator=(PolygonalSurface&& other) noexcept =
    default;
template <index_t dim>
PolygonalSurface<dim>::~PolygonalSurface() = default;

template <index_t dim>
local_index_t PolygonalSurface<dim>::nb_polygon_vertices(index_t polygon) const {
    // The polygon id is checked before corner_count uses it, so a bad id throws an index error
    // instead of reading outside the arrays.
    detail::check_index("PolygonalSurface::nb_polygon_vertices", "Polygon", polygon,
                        this->nb_polygons());
    return corner_count(polygon);
}

template <index_t dim>
index_t PolygonalSurface<dim>::polygon_vertex(const PolygonVertex& polygon_vertex) const {
    // The polygon is checked first because the bound for the local index is that polygon's corner
    // count.
    detail::check_index("PolygonalSurface::polygon_vertex", "Polygon", polygon_vertex.polygon_id,
                        this->nb_polygons());
    detail::check_index("PolygonalSurface::polygon_vertex", "Polygon vertex",
                        polygon_vertex.vertex_id, corner_count(polygon_vertex.polygon_id));
    return vertex_at(polygon_vertex.polygon_id, polygon_vertex.vertex_id);
}

template <index_t dim>
index_t PolygonalSurface<dim>::polygon_adjacent(const PolygonEdge& polygon_edge) const {
    detail::check_index("PolygonalSurface::polygon_adjacent", "Polygon", polygon_edge.polygon_id,
                        this->nb_polygons());
    detail::check_index("PolygonalSurface::polygon_adjacent", "Polygon edge", polygon_edge.edge_id,
                        corner_count(polygon_edge.polygon_id));
    return detail::SurfaceTopology::live_adjacent(*this, polygon_edge.polygon_id,
                                                  polygon_edge.edge_id);
}

template <index_t dim>
typename SurfaceMesh<dim>::PolygonsAroundVertex PolygonalSurface<dim>::polygons_around_vertex(
    index_t vertex) const {
    detail::check_index("PolygonalSurface::polygons_around_vertex", "Vertex", vertex,
                        this->nb_vertices());
    return detail::SurfaceTopology::polygons_around_vertex(*this, vertex);
}

template <index_t dim>
std::unique_ptr<SurfaceMesh<dim>> PolygonalSurface<dim>::clone() const {
    return std::make_unique<PolygonalSurface>(*this);
}

template <index_t dim>
std::size_t PolygonalSurface<dim>::memory_bytes() const {
    // Counts reserved capacity rather than size, adding the offset and corner arrays to what
    // SurfaceMesh counts.
    return SurfaceMesh<dim>::memory_bytes() + detail::capacity_bytes(offsets_) +
           detail::capacity_bytes(vertices_) + detail::capacity_bytes(adjacents_) +
           detail::capacity_bytes(corner_polygons_);
}

template <index_t dim>
index_t PolygonalSurface<dim>::create_polygon_impl(absl::Span<const index_t> vertices) {
    // The new polygon's id is the current polygon count, read before any array grows.
    const index_t polygon = this->nb_polygons();
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
    // New edges start with no neighbour (NO_ID), and every new corner is owned by the new polygon.
    adjacents_.resize(vertices_.size(), NO_ID);
    corner_polygons_.resize(vertices_.size(), polygon);
    // Records where the new polygon's corners end; a triangle added when 7 corners exist fills
    // corners 7 to 9 and pushes 10.
    offsets_.push_back(static_cast<index_t>(vertices_.size()));
    this->polygon_retired_.push_back(false);
    this->polygon_attributes_.resize(polygon + 1);
    // Runs last, once every per-polygon and per-corner array already covers the new polygon.
    detail::SurfaceTopology::link_new_polygon(*this, polygon);
    return polygon;
}

template <index_t dim>
void PolygonalSurface<dim>::reserve_polygons_impl(index_t count) {
    // offsets_ keeps one entry more than there are polygons. The corner arrays are not reserved
    // because their length depends on the polygon sizes.
    offsets_.reserve(static_cast<std::size_t>(count) + 1);
    this->polygon_retired_.reserve(count);
    this->polygon_attributes_.reserve(count);
}

template <index_t dim>
void PolygonalSurface<dim>::set_polygon_vertex_impl(const PolygonVertex& polygon_vertex,
                                                    index_t vertex) {
    detail::SurfaceTopology::set_polygon_vertex(*this, polygon_vertex, vertex);
}

template <index_t dim>
void PolygonalSurface<dim>::set_polygon_adjacent_impl(const PolygonEdge& polygon_edge,
                                                      index_t adjacent) {
    set_adjacent_at(polygon_edge.polygon_id, polygon_edge.edge_id, adjacent);
}

template <index_t dim>
void PolygonalSurface<dim>::compute_polygon_adjacencies_impl() {
    detail::SurfaceTopology::compute_adjacencies(*this);
    detail::SurfaceTopology::fill_missing_links(*this);
}

template <index_t dim>
void PolygonalSurface<dim>::retire_polygon_impl(index_t polygon) {
    detail::SurfaceTopology::retire_polygon(*this, polygon);
}

template <index_t dim>
void PolygonalSurface<dim>::replace_vertex_impl(index_t old_vertex, index_t new_vertex) {
    detail::SurfaceTopology::replace_vertex(*this, old_vertex, new_vertex);
}

// Makes new polygon k hold the corners of old polygon order[k], remapping neighbours and
// per-vertex corners through old_to_new. Example: old polygons own corners 0-2, 3-6 and 7-9, and
// the middle one is deleted. Then order is {0, 2}, old_to_new is {0, NO_ID, 1}, the new offsets
// are {0, 3, 6}, and a vertex corner 8 becomes 3 + (8 - 7) = 4.
template <index_t dim>
void PolygonalSurface<dim>::rebuild_polygons(absl::Span<const index_t> order,
                                             absl::Span<const index_t> old_to_new) {
    // Built into fresh arrays because the old offsets_ and corner_polygons_ are still needed to
    // translate vertex_corners_ below.
    std::vector<index_t> offsets{0};
    std::vector<index_t> vertices;
    std::vector<index_t> adjacents;
    std::vector<index_t> corner_polygons;
    offsets.reserve(order.size() + 1);
    for (index_t polygon = 0; polygon < order.size(); ++polygon) {
        const index_t old_polygon = order[polygon];
        for (index_t corner = offsets_[old_polygon]; corner < offsets_[old_polygon + 1]; ++corner) {
            vertices.push_back(vertices_[corner]);
            // A neighbour that no longer exists maps to NO_ID, so that edge becomes a border.
            adjacents.push_back(detail::remap(adjacents_[corner], old_to_new));
            corner_polygons.push_back(polygon);
        }
        offsets.push_back(static_cast<index_t>(vertices.size()));
    }
    // Must run before the member arrays are replaced. Each old corner is located through the old
    // corner_polygons_ and offsets_, and it keeps its position within its polygon.
    for (index_t& corner : this->vertex_corners_) {
        if (corner == NO_ID) {
            continue;
        }
        const index_t old_polygon = corner_polygons_[corner];
        const index_t polygon = old_to_new[old_polygon];
        // A corner in a polygon that is gone leaves its vertex with no recorded corner.
        corner = polygon == NO_ID ? NO_ID : offsets[polygon] + (corner - offsets_[old_polygon]);
    }
    offsets_ = std::move(offsets);
    vertices_ = std::move(vertices);
    adjacents_ = std::move(adjacents);
    corner_polygons_ = std::move(corner_polygons);
}

template <index_t dim>
void PolygonalSurface<dim>::delete_polygons_impl(const std::vector<bool>& to_delete,
                                                 absl::Span<const index_t> old_to_new) {
    // Collects the surviving polygons in their old order; this list is the order rebuild_polygons
    // lays them out in.
    std::vector<index_t> kept;
    for (index_t polygon = 0; polygon < this->nb_polygons(); ++polygon) {
        if (to_delete[polygon]) {
            // Each deleted polygon is retired while its old id is still valid, before
            // rebuild_polygons renumbers everything.
            detail::SurfaceTopology::retire_polygon(*this, polygon);
        } else {
            kept.push_back(polygon);
        }
    }
    rebuild_polygons(kept, old_to_new);
    // Retired flags and attributes are compacted by the same mask, so they stay aligned with the
    // rebuilt polygons.
    detail::erase_masked(this->polygon_retired_, to_delete);
    this->polygon_attributes_.delete_elements(to_delete);
    // Runs on the renumbered mesh, after neighbours that were deleted have become NO_ID.
    detail::SurfaceTopology::fill_missing_links(*this);
}

template <index_t dim>
void PolygonalSurface<dim>::permute_polygons_impl(absl::Span<const index_t> permutation,
                                                  absl::Span<const index_t> old_to_new) {
    // The permutation itself is the new order: every polygon is kept and only its position
    // changes.
    rebuild_polygons(permutation, old_to_new);
    detail::permute(this->polygon_retired_, permutation);
    this->polygon_attributes_.permute_elements(permutation);
}

template <index_t dim>
std::vector<bool> PolygonalSurface<dim>::unused_vertices() const {
    return detail::SurfaceTopology::unused_vertices(*this);
}

template <index_t dim>
void PolygonalSurface<dim>::delete_vertices_impl(const std::vector<bool>& to_delete,
                                                 absl::Span<const index_t> old_to_new) {
    // The base call runs first so the per-vertex arrays shrink. Then each corner's vertex is
    // renumbered, and a corner on a deleted vertex gets NO_ID.
    SurfaceMesh<dim>::delete_vertices_impl(to_delete, old_to_new);
    for (index_t& vertex : vertices_) {
        vertex = detail::remap(vertex, old_to_new);
    }
}

template <index_t dim>
void PolygonalSurface<dim>::permute_vertices_impl(absl::Span<const index_t> permutation,
                                                  absl::Span<const index_t> old_to_new) {
    SurfaceMesh<dim>::permute_vertices_impl(permutation, old_to_new);
    // Corner vertices follow their vertices to the new numbers given by old_to_new.
    for (index_t& vertex : vertices_) {
        vertex = detail::remap(vertex, old_to_new);
    }
}

template class PolygonalSurface<2>;
template class PolygonalSurface<3>;

}  // namespace zelvar
