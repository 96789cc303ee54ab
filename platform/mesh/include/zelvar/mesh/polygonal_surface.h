/*
 * Polygons of varying size stored in flat, corner-indexed arrays. offsets_ marks where each
 * polygon's run of corners starts, vertices_ and adjacents_ hold one entry per corner, and
 * corner_polygons_ maps a corner back to its polygon. The builder checks indices before
 * SurfaceMesh calls the private _impl overrides. The private accessors below do no checking. An
 * adjacency entry names only the neighbouring polygon, not the neighbour's edge.
 */
#pragma once

#include <vector>

#include <zelvar/mesh/surface_mesh.h>

namespace zelvar {

template <index_t dim>
class PolygonalSurfaceBuilder;

// A surface mesh of polygons of any size (at least 3 vertices), stored flat: the corners of
// polygon p are offsets[p] to offsets[p + 1] - 1, and local edge e of p starts at its corner e.
template <index_t dim>
class ZELVAR_MESH_API PolygonalSurface final : public SurfaceMesh<dim> {
public:
    PolygonalSurface();
    PolygonalSurface(const PolygonalSurface& other);
    PolygonalSurface(PolygonalSurface&& other) noexcept;
    PolygonalSurface& operator=(const PolygonalSurface& other);
    PolygonalSurface& operator=(PolygonalSurface&& other) noexcept;
    ~PolygonalSurface() override;

    local_index_t nb_polygon_vertices(index_t polygon) const final;
    index_t polygon_vertex(const PolygonVertex& polygon_vertex) const final;
    index_t polygon_adjacent(const PolygonEdge& polygon_edge) const final;
    typename SurfaceMesh<dim>::PolygonsAroundVertex polygons_around_vertex(
        index_t vertex) const final;

    std::unique_ptr<SurfaceMesh<dim>> clone() const final;
    std::size_t memory_bytes() const final;

private:
    // SurfaceTopology works on the storage through the private accessors below.
    friend struct detail::SurfaceTopology;

    index_t create_polygon_impl(absl::Span<const index_t> vertices) final;
    void reserve_polygons_impl(index_t count) final;
    void set_polygon_vertex_impl(const PolygonVertex& polygon_vertex, index_t vertex) final;
    void set_polygon_adjacent_impl(const PolygonEdge& polygon_edge, index_t adjacent) final;
    void compute_polygon_adjacencies_impl() final;
    void retire_polygon_impl(index_t polygon) final;
    void replace_vertex_impl(index_t old_vertex, index_t new_vertex) final;
    void delete_polygons_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) final;
    void permute_polygons_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) final;
    std::vector<bool> unused_vertices() const final;
    // Corners kept per vertex are flat indices into vertices_, decoded here.
    PolygonVertex corner_polygon_vertex_impl(index_t corner) const final {
        return corner_polygon_vertex(corner);
    }
    void delete_vertices_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) final;
    void permute_vertices_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) final;

    // Rebuilds every polygon from the given order (new polygon k is old polygon order[k]).
    void rebuild_polygons(absl::Span<const index_t> order, absl::Span<const index_t> old_to_new);

    // Storage access shared with the surface algorithms.
    local_index_t corner_count(index_t polygon) const {
        // Counts corners from two consecutive offsets. With offsets_ {0, 3, 7}, polygon 1 has 7 -
        // 3 = 4 corners. polygon must be below nb_polygons().
        return static_cast<local_index_t>(offsets_[polygon + 1] - offsets_[polygon]);
    }
    index_t corner(index_t polygon, local_index_t k) const { return offsets_[polygon] + k; }
    PolygonVertex corner_polygon_vertex(index_t corner) const {
        const index_t polygon = corner_polygons_[corner];
        // The rank is the distance from the polygon's first corner. With offsets_ {0, 3, 7},
        // corner 5 is in polygon 1 at rank 5 - 3 = 2.
        return {polygon, static_cast<local_index_t>(corner - offsets_[polygon])};
    }
    index_t vertex_at(index_t polygon, local_index_t k) const {
        return vertices_[offsets_[polygon] + k];
    }
    void set_vertex_at(index_t polygon, local_index_t k, index_t vertex) {
        vertices_[offsets_[polygon] + k] = vertex;
    }
    index_t adjacent_at(index_t polygon, local_index_t e) const {
        // Local edge e shares its slot with corner e, so adjacents_ is indexed like vertices_.
        return adjacents_[offsets_[polygon] + e];
    }
    void set_adjacent_at(index_t polygon, local_index_t e, index_t adjacent) {
        adjacents_[offsets_[polygon] + e] = adjacent;
    }
    // Polygon links do not keep the adjacent polygon's edge.
    local_index_t adjacent_edge_at(index_t /*polygon*/, local_index_t /*e*/) const {
        // The neighbour's edge is not stored, so this is always NO_LID.
        return NO_LID;
    }
    void set_adjacent_edge_at(index_t polygon, local_index_t e, index_t adjacent,
                              local_index_t /*adjacent_edge*/) {
        // The neighbour's edge is dropped; only the polygon is recorded.
        set_adjacent_at(polygon, e, adjacent);
    }

    // Starts as {0} so offsets_ holds nb_polygons() + 1 entries, even with no polygons, and
    // offsets_[p + 1] exists for each polygon p.
    std::vector<index_t> offsets_{0};
    std::vector<index_t> vertices_;
    std::vector<index_t> adjacents_;
    // One entry per corner, so corner_polygon_vertex finds a corner's polygon without searching
    // offsets_.
    std::vector<index_t> corner_polygons_;
};

extern template class PolygonalSurface<2>;
extern template class PolygonalSurface<3>;
using PolygonalSurface2D = PolygonalSurface<2>;
using PolygonalSurface3D = PolygonalSurface<3>;

}  // namespace zelvar
