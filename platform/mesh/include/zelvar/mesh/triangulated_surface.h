#pragma once

#include <array>
#include <vector>

#include <zelvar/geometry/basic_objects.h>
#include <zelvar/mesh/surface_mesh.h>

namespace zelvar {

template <index_t dim>
class TriangulatedSurfaceBuilder;

// The most triangles a triangulated surface holds.
inline constexpr index_t MAX_TRIANGLES = (NO_ID >> 2) - 1;

// A surface mesh of triangles: three vertex indices and three adjacent triangles per triangle,
// corner 3 * t + k for vertex k of triangle t. Each adjacency link also names the edge of the
// adjacent triangle that it crosses into, so that edits walk from triangle to triangle without
// reading the neighbours' vertices.
template <index_t dim>
class ZELVAR_MESH_API TriangulatedSurface final : public SurfaceMesh<dim> {
public:
    TriangulatedSurface();
    TriangulatedSurface(const TriangulatedSurface& other);
    TriangulatedSurface(TriangulatedSurface&& other) noexcept;
    TriangulatedSurface& operator=(const TriangulatedSurface& other);
    TriangulatedSurface& operator=(TriangulatedSurface&& other) noexcept;
    ~TriangulatedSurface() override;

    // The triangle's points in its vertex order: edge e joins vertex e and vertex (e + 1) mod 3.
    Triangle<dim> triangle(index_t polygon) const {
        detail::check_index("TriangulatedSurface::triangle", "Polygon", polygon,
                            this->nb_polygons());
        const auto& v = triangles_[polygon].vertices;
        return {this->point(v[0]), this->point(v[1]), this->point(v[2])};
    }
    const std::array<index_t, 3>& triangle_vertices(index_t polygon) const {
        detail::check_index("TriangulatedSurface::triangle_vertices", "Polygon", polygon,
                            this->nb_polygons());
        return triangles_[polygon].vertices;
    }

    // Defined here so that callers holding the concrete type get them inlined (the class is
    // final, so such calls are not virtual).
    local_index_t nb_polygon_vertices(index_t polygon) const final {
        detail::check_index("TriangulatedSurface::nb_polygon_vertices", "Polygon", polygon,
                            this->nb_polygons());
        return 3;
    }
    index_t polygon_vertex(const PolygonVertex& polygon_vertex) const final {
        detail::check_index("TriangulatedSurface::polygon_vertex", "Polygon",
                            polygon_vertex.polygon_id, this->nb_polygons());
        detail::check_index("TriangulatedSurface::polygon_vertex", "Polygon vertex",
                            polygon_vertex.vertex_id, 3);
        return triangles_[polygon_vertex.polygon_id].vertices[polygon_vertex.vertex_id];
    }
    index_t polygon_adjacent(const PolygonEdge& polygon_edge) const final {
        detail::check_index("TriangulatedSurface::polygon_adjacent", "Polygon",
                            polygon_edge.polygon_id, this->nb_polygons());
        detail::check_index("TriangulatedSurface::polygon_adjacent", "Polygon edge",
                            polygon_edge.edge_id, 3);
        // Retired polygons are invisible to the adjacency.
        const index_t adjacent =
            link_polygon(triangles_[polygon_edge.polygon_id].links[polygon_edge.edge_id]);
        return adjacent != NO_ID && !this->polygon_retired_[adjacent] ? adjacent : NO_ID;
    }
    typename SurfaceMesh<dim>::PolygonsAroundVertex polygons_around_vertex(
        index_t vertex) const final;
    std::optional<PolygonEdge> polygon_edge_from_vertices(index_t v0, index_t v1) const final;
    double polygon_area(index_t polygon) const final;

    std::unique_ptr<SurfaceMesh<dim>> clone() const final;
    std::size_t memory_bytes() const final;

private:
    friend struct detail::SurfaceTopology;
    friend class TriangulatedSurfaceBuilder<dim>;

    // A link is 4 * polygon + edge, the edge being 3 when not known; NO_ID on a border. Polygon
    // indices stay below MAX_TRIANGLES, so no link collides with NO_ID.
    static constexpr local_index_t UNKNOWN_EDGE = 3;
    static index_t make_link(index_t polygon, local_index_t edge) {
        return polygon == NO_ID ? NO_ID : 4 * polygon + (edge < 3 ? edge : UNKNOWN_EDGE);
    }
    static index_t link_polygon(index_t link) { return link == NO_ID ? NO_ID : link >> 2; }
    static local_index_t link_edge(index_t link) {
        const auto edge = static_cast<local_index_t>(link & 3);
        return link == NO_ID || edge == UNKNOWN_EDGE ? NO_LID : edge;
    }

    struct TriangleRecord {
        std::array<index_t, 3> vertices;
        std::array<index_t, 3> links;
    };

    // The edge of `across` that joins the ends of (polygon, edge) the other way; NO_LID if none.
    void remap_links(absl::Span<const index_t> old_to_new, const std::vector<bool>* skipped);
    local_index_t find_twin(index_t polygon, local_index_t edge, index_t across) const;
    std::array<std::array<index_t, 2>, 2> split_edge_impl(const std::array<PolygonEdge, 2>& sides,
                                                          index_t middle);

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
    PolygonVertex corner_polygon_vertex_impl(index_t corner) const final {
        return corner_polygon_vertex(corner);
    }
    void delete_vertices_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) final;
    void permute_vertices_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) final;

    // Storage access shared with the surface algorithms.
    local_index_t corner_count(index_t /*polygon*/) const { return 3; }
    index_t corner(index_t polygon, local_index_t k) const { return 3 * polygon + k; }
    PolygonVertex corner_polygon_vertex(index_t corner) const {
        return {corner / 3, static_cast<local_index_t>(corner % 3)};
    }
    index_t vertex_at(index_t polygon, local_index_t k) const {
        return triangles_[polygon].vertices[k];
    }
    void set_vertex_at(index_t polygon, local_index_t k, index_t vertex) {
        triangles_[polygon].vertices[k] = vertex;
    }
    index_t adjacent_at(index_t polygon, local_index_t e) const {
        return link_polygon(triangles_[polygon].links[e]);
    }
    local_index_t adjacent_edge_at(index_t polygon, local_index_t e) const {
        return link_edge(triangles_[polygon].links[e]);
    }
    void set_adjacent_at(index_t polygon, local_index_t e, index_t adjacent) {
        triangles_[polygon].links[e] = make_link(adjacent, UNKNOWN_EDGE);
    }
    void set_adjacent_edge_at(index_t polygon, local_index_t e, index_t adjacent,
                              local_index_t adjacent_edge) {
        triangles_[polygon].links[e] = make_link(adjacent, adjacent_edge);
    }

    detail::LargeArray<TriangleRecord> triangles_;
};

extern template class TriangulatedSurface<2>;
extern template class TriangulatedSurface<3>;
using TriangulatedSurface2D = TriangulatedSurface<2>;
using TriangulatedSurface3D = TriangulatedSurface<3>;

}  // namespace zelvar
