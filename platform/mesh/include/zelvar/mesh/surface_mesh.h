#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <zelvar/basic/large_array.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/basic/mesh_element.h>
#include <zelvar/geometry/point.h>
#include <zelvar/mesh/mesh_index_error.h>
#include <zelvar/mesh/vertex_set.h>

namespace zelvar {

template <index_t dim>
class SurfaceMeshBuilder;

namespace detail {
struct SurfaceTopology;
}  // namespace detail

// Polygons over points, with adjacency: the base of the two surface mesh kinds.
//
// Local edge e of a polygon joins its vertex e to its vertex e + 1 (cyclically). Each polygon
// edge knows the polygon across it (NO_ID on a border); builders set it one by one or compute it
// for the whole mesh. Each vertex keeps one live polygon corner, from which the polygons around
// it are found by walking the adjacency, so around-vertex queries need the adjacency to be set.
//
// A retired polygon keeps its vertices but is invisible to adjacency and around-vertex queries;
// the next clean removes it.
//
// A vertex whose live polygons form several fans (a non-manifold vertex, or a fan cut by
// retired polygons) lists one whole fan: the one holding its kept corner. Queries built on the
// list (polygon_edge_from_vertices, replace_vertex) see that fan only.
template <index_t dim>
class ZELVAR_MESH_API SurfaceMesh : public VertexSet {
public:
    using PolygonsAroundVertex = absl::InlinedVector<PolygonVertex, 10>;

    ~SurfaceMesh() override;

    const Point<dim>& point(index_t vertex) const {
        detail::check_index("SurfaceMesh::point", "Vertex", vertex, nb_vertices());
        return points_[vertex];
    }

    // Polygons are numbered 0 to nb_polygons() - 1, retired ones included.
    index_t nb_polygons() const { return static_cast<index_t>(polygon_retired_.size()); }
    virtual local_index_t nb_polygon_vertices(index_t polygon) const = 0;
    virtual index_t polygon_vertex(const PolygonVertex& polygon_vertex) const = 0;

    // The live polygon across the edge, NO_ID on a border.
    virtual index_t polygon_adjacent(const PolygonEdge& polygon_edge) const = 0;
    // The edge of the adjacent polygon that joins the same two vertices, if any.
    std::optional<PolygonEdge> polygon_adjacent_edge(const PolygonEdge& polygon_edge) const;
    bool is_edge_on_border(const PolygonEdge& polygon_edge) const {
        return polygon_adjacent(polygon_edge) == NO_ID;
    }

    PolygonEdge next_polygon_edge(const PolygonEdge& polygon_edge) const;
    PolygonEdge previous_polygon_edge(const PolygonEdge& polygon_edge) const;
    // end 0 is the edge's first vertex, end 1 the next one.
    index_t polygon_edge_vertex(const PolygonEdge& polygon_edge, local_index_t end) const;

    // The live polygons around the vertex, each with the vertex's rank in it, in turning order
    // (starting at a border when the vertex has one). Constant time per polygon.
    virtual PolygonsAroundVertex polygons_around_vertex(index_t vertex) const = 0;
    // One live polygon corner at the vertex, if it has any.
    std::optional<PolygonVertex> polygon_around_vertex(index_t vertex) const;

    // The live polygon edge going from v0 to v1.
    virtual std::optional<PolygonEdge> polygon_edge_from_vertices(index_t v0, index_t v1) const;

    bool is_polygon_retired(index_t polygon) const {
        detail::check_index("SurfaceMesh::is_polygon_retired", "Polygon", polygon, nb_polygons());
        return polygon_retired_[polygon];
    }

    virtual double polygon_area(index_t polygon) const;
    double edge_length(const PolygonEdge& polygon_edge) const;
    Point<dim> polygon_barycenter(index_t polygon) const;
    Point<dim> edge_barycenter(const PolygonEdge& polygon_edge) const;

    AttributeManager& polygon_attribute_manager() const { return polygon_attributes_; }

    // Deep copy of the same kind, attributes included.
    virtual std::unique_ptr<SurfaceMesh> clone() const = 0;

    // Bytes held by the points and the polygon arrays (capacities), attributes excluded.
    virtual std::size_t memory_bytes() const;

protected:
    friend class SurfaceMeshBuilder<dim>;
    friend struct detail::SurfaceTopology;

    SurfaceMesh();
    SurfaceMesh(const SurfaceMesh& other);
    SurfaceMesh(SurfaceMesh&& other) noexcept;
    SurfaceMesh& operator=(const SurfaceMesh& other);
    SurfaceMesh& operator=(SurfaceMesh&& other) noexcept;

    void create_vertices_impl(index_t count) override;
    void delete_vertices_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) override;
    void permute_vertices_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) override;

    // The builder has checked every index (and the polygon size) before these run.
    virtual index_t create_polygon_impl(absl::Span<const index_t> vertices) = 0;
    virtual void reserve_polygons_impl(index_t count) = 0;
    virtual void set_polygon_vertex_impl(const PolygonVertex& polygon_vertex, index_t vertex) = 0;
    virtual void set_polygon_adjacent_impl(const PolygonEdge& polygon_edge, index_t adjacent) = 0;
    virtual void compute_polygon_adjacencies_impl() = 0;
    virtual void retire_polygon_impl(index_t polygon) = 0;
    virtual void replace_vertex_impl(index_t old_vertex, index_t new_vertex) = 0;
    virtual void delete_polygons_impl(const std::vector<bool>& to_delete,
                                      absl::Span<const index_t> old_to_new) = 0;
    virtual void permute_polygons_impl(absl::Span<const index_t> permutation,
                                       absl::Span<const index_t> old_to_new) = 0;
    // Vertices that no polygon, live or retired, refers to.
    virtual std::vector<bool> unused_vertices() const = 0;
    // The polygon and rank of a corner index kept in vertex_corners_.
    virtual PolygonVertex corner_polygon_vertex_impl(index_t corner) const = 0;

    detail::LargeArray<Point<dim>> points_;
    detail::LargeVector<bool> polygon_retired_;
    // Per vertex, one live corner using it (a corner index of the derived storage), NO_ID
    // exactly when the vertex has no live corner.
    detail::LargeArray<index_t> vertex_corners_;
    // Per vertex, the number of live corners using it.
    detail::LargeArray<index_t> vertex_corner_counts_;
    mutable AttributeManager polygon_attributes_;
};

extern template class SurfaceMesh<2>;
extern template class SurfaceMesh<3>;
using SurfaceMesh2D = SurfaceMesh<2>;
using SurfaceMesh3D = SurfaceMesh<3>;

}  // namespace zelvar
