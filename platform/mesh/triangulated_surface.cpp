/*
 * Stores triangles as records of three vertices and three links, where each link packs the
 * neighbouring triangle and the edge in it that faces back; vertex corners are numbered 3 *
 * triangle + k. The generic fan, adjacency and retire logic comes from SurfaceTopology, while this
 * file adds the triangle-only work: finding twin edges, renumbering links and corners on delete or
 * permute, and splitting an edge into new triangles. Retired triangles stay in storage, keeping
 * their own links, until delete_polygons_impl erases them, and triangles_, polygon_retired_ and
 * polygon_attributes_ are always grown, erased and permuted together so an index means the same
 * triangle in all three.
 */
#include <zelvar/mesh/triangulated_surface.h>

#include <zelvar/basic/corvane_exception.h>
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
    // The fan comes back ordered from one border to the other when it is open.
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
    // Adds the capacity of the triangle records to what the base class counts.
    return SurfaceMesh<dim>::memory_bytes() + detail::capacity_bytes(triangles_);
}

template <index_t dim>
index_t TriangulatedSurface<dim>::create_polygon_impl(absl::Span<const index_t> vertices) {
    const index_t polygon = this->nb_polygons();
    // Checked against the triangle cap before anything is appended.
    if (polygon >= MAX_TRIANGLES) {
        throw CorvaneException{"[TriangulatedSurfaceBuilder::create_polygon] Too many triangles"};
    }
    // A new triangle starts with border links; adjacency comes later from set_polygon_adjacent or
    // compute_polygon_adjacencies.
    triangles_.push_back({{vertices[0], vertices[1], vertices[2]}, {NO_ID, NO_ID, NO_ID}});
    this->polygon_retired_.push_back(false);
    this->polygon_attributes_.resize(polygon + 1);
    // The new triangle becomes each of its vertices' kept corner and adds to their corner counts.
    detail::SurfaceTopology::link_new_polygon(*this, polygon);
    return polygon;
}

template <index_t dim>
void TriangulatedSurface<dim>::reserve_polygons_impl(index_t count) {
    triangles_.reserve(count);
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
    // For a real neighbour the facing edge is found from the vertices; NO_LID is stored when none
    // matches.
    const local_index_t twin =
        adjacent == NO_ID ? NO_LID
                          : find_twin(polygon_edge.polygon_id, polygon_edge.edge_id, adjacent);
    set_adjacent_edge_at(polygon_edge.polygon_id, polygon_edge.edge_id, adjacent, twin);
}

// The facing edge runs the opposite way: for own edge 4 -> 7, the neighbour must hold 7 then 4
// consecutively. A shared edge with the same orientation gives NO_LID.
template <index_t dim>
local_index_t TriangulatedSurface<dim>::find_twin(index_t polygon, local_index_t edge,
                                                  index_t across) const {
    const auto& own = triangles_[polygon].vertices;
    const index_t start = own[edge];
    const index_t end = own[detail::SurfaceTopology::next(edge, 3)];
    const auto& other = triangles_[across].vertices;
    for (local_index_t e = 0; e < 3; ++e) {
        if (other[e] == end && other[detail::SurfaceTopology::next(e, 3)] == start) {
            return e;
        }
    }
    return NO_LID;
}

template <index_t dim>
void TriangulatedSurface<dim>::compute_polygon_adjacencies_impl() {
    detail::SurfaceTopology::compute_adjacencies(*this);
    // Runs after the adjacency pass so that every vertex of a live triangle has a kept corner.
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
        // Retiring first moves kept corners off the deleted triangles while their old numbers are
        // still valid.
        if (to_delete[polygon] && !this->polygon_retired_[polygon]) {
            detail::SurfaceTopology::retire_polygon(*this, polygon);
        }
    }
    // Deleted triangles are skipped, since their records are erased below.
    remap_links(old_to_new, &to_delete);
    // A vertex whose kept corner goes while it keeps live ones needs a new corner.
    bool corner_lost = false;
    // Vertex corners point anywhere in old_to_new, so the entry 16 vertices ahead is prefetched.
    constexpr index_t AHEAD = 16;
    const auto nb_vertices = static_cast<index_t>(this->vertex_corners_.size());
    for (index_t vertex = 0; vertex < nb_vertices; ++vertex) {
        if (vertex + AHEAD < nb_vertices) {
            const index_t ahead = this->vertex_corners_[vertex + AHEAD];
            // The range test stops a stale corner from prefetching past the map.
            if (ahead != NO_ID && ahead / 3 < old_to_new.size()) {
                __builtin_prefetch(&old_to_new[ahead / 3]);
            }
        }
        index_t& corner = this->vertex_corners_[vertex];
        if (corner != NO_ID) {
            const index_t polygon = old_to_new[corner / 3];
            // Corner c lives in triangle c / 3 at position c % 3: corner 14 is triangle 4,
            // position 2, and if triangle 4 becomes 1 the corner becomes 5.
            corner = polygon == NO_ID ? NO_ID : 3 * polygon + corner % 3;
            // A vertex that lost its kept corner but still counts live corners needs a new one.
            corner_lost =
                corner_lost || (corner == NO_ID && this->vertex_corner_counts_[vertex] > 0);
        }
    }
    // All three arrays are erased with the same mask so indices stay aligned.
    detail::erase_masked(triangles_, to_delete);
    detail::erase_masked(this->polygon_retired_, to_delete);
    this->polygon_attributes_.delete_elements(to_delete);
    if (corner_lost) {
        // Runs after the erase, since the scan walks the renumbered triangles and flags.
        detail::SurfaceTopology::fill_missing_links(*this);
    }
}

template <index_t dim>
void TriangulatedSurface<dim>::permute_polygons_impl(absl::Span<const index_t> permutation,
                                                     absl::Span<const index_t> old_to_new) {
    // A permutation keeps every triangle, so all links are remapped with no skip mask.
    remap_links(old_to_new, nullptr);
    for (index_t& corner : this->vertex_corners_) {
        if (corner != NO_ID) {
            corner = 3 * old_to_new[corner / 3] + corner % 3;
        }
    }
    // The records move only after links and corners were rewritten to the new numbers.
    detail::permute(triangles_, permutation);
    detail::permute(this->polygon_retired_, permutation);
    this->polygon_attributes_.permute_elements(permutation);
}

template <index_t dim>
std::array<std::array<index_t, 2>, 2> TriangulatedSurface<dim>::split_edge_impl(
    const std::array<PolygonEdge, 2>& sides, index_t middle) {
    // One side of the edge, read before any change: the old triangle (s, t, o) along its edge
    // s -> t, the links of its edges t -> o and o -> s, and the two triangles replacing it,
    // (s, middle, o) then (middle, t, o).
    struct Side {
        index_t polygon{NO_ID};
        local_index_t edge{NO_LID};
        std::array<index_t, 3> vertices{};
        std::array<index_t, 2> outer{};
        std::array<index_t, 2> created{NO_ID, NO_ID};
    };
    // Side k holds the triangle on that side of the edge, or stays empty when that side is a
    // border.
    std::array<Side, 2> side;
    // New triangles are appended in pairs: with 10 triangles and both sides present, side 0 gets
    // 10 and 11 and side 1 gets 12 and 13; with side 0 absent, side 1 gets 10 and 11.
    index_t next_polygon = this->nb_polygons();
    for (std::size_t k = 0; k < 2; ++k) {
        if (sides[k].polygon_id == NO_ID) {
            continue;
        }
        Side& current = side[k];
        current.polygon = sides[k].polygon_id;
        current.edge = sides[k].edge_id;
        const TriangleRecord& old = triangles_[current.polygon];
        const local_index_t next = detail::SurfaceTopology::next(current.edge, 3);
        const local_index_t previous = detail::SurfaceTopology::previous(current.edge, 3);
        current.vertices = {old.vertices[current.edge], old.vertices[next], old.vertices[previous]};
        // outer[0] is the link of edge t -> o and outer[1] that of o -> s, ranks 1 and 2 after the
        // split edge.
        current.outer = {old.links[next], old.links[previous]};
        // The caller measures the new triangles next; their apex is the one point it has not
        // read yet. The vertices' corners are rewritten at the end: ask for them now.
        __builtin_prefetch(&this->points_[current.vertices[2]]);
        __builtin_prefetch(&this->vertex_corner_counts_[current.vertices[2]], 1);
        for (const index_t vertex : current.vertices) {
            __builtin_prefetch(&this->vertex_corners_[vertex], 1);
        }
        current.created = {next_polygon, next_polygon + 1};
        next_polygon += 2;
    }
    // Checked before resizing, so a refusal leaves the storage unchanged.
    if (next_polygon > MAX_TRIANGLES) {
        throw CorvaneException{"[TriangulatedSurfaceBuilder::split_edge] Too many triangles"};
    }
    triangles_.resize(next_polygon);
    // The new triangles start live.
    this->polygon_retired_.resize(next_polygon, false);
    this->polygon_attributes_.resize(next_polygon);

    for (std::size_t k = 0; k < 2; ++k) {
        const Side& current = side[k];
        if (current.polygon == NO_ID) {
            continue;
        }
        const Side& other = side[1 - k];
        const auto [s, t, o] = current.vertices;
        const auto [first, second] = current.created;
        // The half s -> middle faces the other side's middle -> s, and middle -> t its t -> middle.
        triangles_[first] = {{s, middle, o},
                             {make_link(other.created[1], 0), make_link(second, 2), NO_ID}};
        // In (s, middle, o) edge 1 is middle -> o and in (middle, t, o) edge 2 is o -> middle, so
        // the two halves link to each other there.
        triangles_[second] = {{middle, t, o},
                              {make_link(other.created[0], 0), NO_ID, make_link(first, 1)}};
    }
    // The new edge standing for an old edge of a side, by its rank after the split edge.
    const auto replacement = [](const Side& current, local_index_t rank) {
        // Rank 1 (t -> o) becomes edge 1 of the second new triangle, and rank 2 (o -> s) edge 2 of
        // the first.
        return rank == 1 ? PolygonEdge{current.created[1], 1} : PolygonEdge{current.created[0], 2};
    };
    const auto link_both = [this](const PolygonEdge& a, const PolygonEdge& b) {
        triangles_[a.polygon_id].links[a.edge_id] = make_link(b.polygon_id, b.edge_id);
        triangles_[b.polygon_id].links[b.edge_id] = make_link(a.polygon_id, a.edge_id);
    };
    for (std::size_t k = 0; k < 2; ++k) {
        const Side& current = side[k];
        if (current.polygon == NO_ID) {
            continue;
        }
        const Side& other = side[1 - k];
        for (local_index_t rank = 1; rank < 3; ++rank) {
            const index_t link = current.outer[rank - 1];
            const index_t across = link_polygon(link);
            // Borders, self links and retired neighbours get no link to the new triangles.
            if (across == NO_ID || across == current.polygon || this->polygon_retired_[across]) {
                continue;
            }
            local_index_t twin = link_edge(link);
            if (twin == NO_LID) {
                const local_index_t old_edge = (current.edge + rank) % 3;
                // The old triangle's record is still unchanged here, so its vertices can still
                // find the twin; with edge 2 and rank 1, the old edge is 0.
                twin = find_twin(current.polygon, old_edge, across);
                if (twin == NO_LID) {
                    continue;
                }
            }
            // Here the two old triangles also share another edge.
            if (across == other.polygon) {
                // The two sides also share this edge.
                if (twin != other.edge) {
                    // The twin's rank after the other side's split edge picks its replacement:
                    // with other.edge 1 and twin 0, the rank is 2. Both sides reach this pair, and
                    // both writes agree.
                    link_both(replacement(current, rank),
                              replacement(other, (twin + 3 - other.edge) % 3));
                }
                continue;
            }
            link_both(replacement(current, rank), PolygonEdge{across, twin});
        }
    }
    for (const Side& current : side) {
        if (current.polygon == NO_ID) {
            continue;
        }
        // The old triangle is flagged directly rather than through retire_polygon; its links and
        // corners were already handed over above.
        this->polygon_retired_[current.polygon] = true;
        // The new triangles take over the old one's corners; the apex gains one corner.
        const auto [s, t, o] = current.vertices;
        const auto [first, second] = current.created;
        this->vertex_corners_[s] = 3 * first;
        this->vertex_corners_[t] = 3 * second + 1;
        this->vertex_corners_[o] = 3 * first + 2;
        // s and t swap one old corner for one new corner, so their counts hold; o has a corner in
        // each new triangle, one more than before.
        this->vertex_corner_counts_[o] += 1;
        this->vertex_corners_[middle] = 3 * first + 1;
        // middle gains a corner in each of the two new triangles on every side present.
        this->vertex_corner_counts_[middle] += 2;
    }
    // A border side returns {NO_ID, NO_ID}.
    return {side[0].created, side[1].created};
}

template <index_t dim>
void TriangulatedSurface<dim>::remap_links(absl::Span<const index_t> old_to_new,
                                           const std::vector<bool>* skipped) {
    // Neighbours lie anywhere in the mesh: their new numbers are asked for some triangles ahead.
    constexpr index_t AHEAD = 16;
    const auto nb_triangles = static_cast<index_t>(triangles_.size());
    // Links point anywhere in the mesh, so old_to_new is prefetched for the triangle 16 positions
    // ahead.
    for (index_t polygon = 0; polygon < nb_triangles; ++polygon) {
        if (polygon + AHEAD < nb_triangles) {
            for (const index_t link : triangles_[polygon + AHEAD].links) {
                const index_t ahead = link_polygon(link);
                // The range test keeps border links, and any other number outside the map, from
                // being prefetched.
                if (ahead < old_to_new.size()) {
                    __builtin_prefetch(&old_to_new[ahead]);
                }
            }
        }
        // The links of triangles about to be erased need no renumbering.
        if (skipped != nullptr && (*skipped)[polygon]) {
            continue;
        }
        for (index_t& link : triangles_[polygon].links) {
            // Only the neighbour's number changes; the edge inside it is kept.
            link = make_link(detail::remap(link_polygon(link), old_to_new), link_edge(link));
        }
    }
}

template <index_t dim>
std::vector<bool> TriangulatedSurface<dim>::unused_vertices() const {
    // Retired triangles count as users too, which is why clean deletes them first.
    return detail::SurfaceTopology::unused_vertices(*this);
}

template <index_t dim>
void TriangulatedSurface<dim>::delete_vertices_impl(const std::vector<bool>& to_delete,
                                                    absl::Span<const index_t> old_to_new) {
    // The base class renumbers its own vertex data; the triangles' vertex references are rewritten
    // here.
    SurfaceMesh<dim>::delete_vertices_impl(to_delete, old_to_new);
    for (auto& triangle : triangles_) {
        for (index_t& vertex : triangle.vertices) {
            vertex = detail::remap(vertex, old_to_new);
        }
    }
}

template <index_t dim>
void TriangulatedSurface<dim>::permute_vertices_impl(absl::Span<const index_t> permutation,
                                                     absl::Span<const index_t> old_to_new) {
    // As with deletion, the base class permutes its own vertex data first, then each triangle's
    // vertices are mapped to their new numbers.
    SurfaceMesh<dim>::permute_vertices_impl(permutation, old_to_new);
    for (auto& triangle : triangles_) {
        for (index_t& vertex : triangle.vertices) {
            vertex = detail::remap(vertex, old_to_new);
        }
    }
}

// Explicit instantiations for 2D and 3D surfaces.
template class TriangulatedSurface<2>;
template class TriangulatedSurface<3>;

}  // namespace zelvar
