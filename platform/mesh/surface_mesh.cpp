/*
 * Builds the navigation and geometry common to surface meshes from a few accessors that
 * PolygonalSurface implements: nb_polygon_vertices, polygon_vertex, polygon_adjacent and
 * polygons_around_vertex. Edge e of a polygon runs from its corner e to corner e + 1, wrapping at
 * the end, so each edge query reduces to two polygon_vertex calls. Areas, lengths and barycenters
 * then read the points of those vertices. The mesh also keeps per-vertex arrays (points_,
 * vertex_corners_, vertex_corner_counts_) that the VertexSet hooks resize, compact and reorder
 * together with the vertices.
 */
#include <zelvar/mesh/surface_mesh.h>

#include <cmath>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/geometry/distance.h>

#include "mesh_arrays.h"

namespace zelvar {
namespace {

// Twice the area vector of a polygon (Newell); in two dimensions its only component is the
// signed area.
template <index_t dim>
double polygon_area_from_points(const std::vector<const Point<dim>*>& points);

// Returns the unsigned area by the shoelace sum. For example, the unit square (0,0), (1,0), (1,1),
// (0,1) gives terms 0, 1, 1, 0, so twice_area is 2 and the result is 1.
template <>
double polygon_area_from_points<2>(const std::vector<const Point<2>*>& points) {
    double twice_area = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point<2>& a = *points[i];
        // The modulo closes the polygon by pairing the last point with the first.
        const Point<2>& b = *points[(i + 1) % points.size()];
        twice_area += a.value(0) * b.value(1) - a.value(1) * b.value(0);
    }
    return 0.5 * std::fabs(twice_area);
}

template <>
double polygon_area_from_points<3>(const std::vector<const Point<3>*>& points) {
    // Summing the cross products of consecutive position vectors gives twice the vector area, and
    // half its length is the area.
    Point<3> normal;
    for (std::size_t i = 0; i < points.size(); ++i) {
        normal += cross(*points[i], *points[(i + 1) % points.size()]);
    }
    return 0.5 * length(normal);
}

}  // namespace

template <index_t dim>
SurfaceMesh<dim>::SurfaceMesh() = default;
template <index_t dim>
SurfaceMesh<dim>::SurfaceMesh(const SurfaceMesh& other) = default;
template <index_t dim>
SurfaceMesh<dim>::SurfaceMesh(SurfaceMesh&& other) noexcept = default;
template <index_t dim>
SurfaceMesh<dim>& SurfaceMesh<dim>::operator=(const SurfaceMesh& other) = default;
template <index_t dim>
SurfaceMesh<dim>& SurfaceMesh<dim>::operator=(SurfaceMesh&& other) noexcept = default;
template <index_t dim>
SurfaceMesh<dim>::~SurfaceMesh() = default;

template <index_t dim>
std::optional<PolygonEdge> SurfaceMesh<dim>::polygon_adjacent_edge(
    const PolygonEdge& polygon_edge) const {
    // Only the neighbouring polygon's id is stored, so the matching edge is found by scanning that
    // polygon for the same two endpoints.
    const index_t adjacent = polygon_adjacent(polygon_edge);
    if (adjacent == NO_ID) {
        return std::nullopt;
    }
    const index_t v0 = polygon_edge_vertex(polygon_edge, 0);
    const index_t v1 = polygon_edge_vertex(polygon_edge, 1);
    const local_index_t count = nb_polygon_vertices(adjacent);
    for (local_index_t e = 0; e < count; ++e) {
        const PolygonEdge candidate{adjacent, e};
        const index_t a = polygon_edge_vertex(candidate, 0);
        const index_t b = polygon_edge_vertex(candidate, 1);
        // Either direction is accepted: a consistently oriented neighbour holds the edge reversed,
        // while other neighbours may hold it in the same order.
        if ((a == v1 && b == v0) || (a == v0 && b == v1)) {
            return candidate;
        }
    }
    // Also reached when the neighbour has no edge with both endpoints.
    return std::nullopt;
}

template <index_t dim>
PolygonEdge SurfaceMesh<dim>::next_polygon_edge(const PolygonEdge& polygon_edge) const {
    const local_index_t count = nb_polygon_vertices(polygon_edge.polygon_id);
    // The edge id is checked against the polygon's corner count, which nb_polygon_vertices has
    // just read.
    if (polygon_edge.edge_id >= count) {
        detail::throw_index_error("SurfaceMesh::next_polygon_edge", "Polygon edge",
                                  polygon_edge.edge_id, count);
    }
    // Wraps to 0 after the last edge; in a triangle, edge 2 is followed by edge 0.
    return {polygon_edge.polygon_id, static_cast<local_index_t>(polygon_edge.edge_id + 1 == count
                                                                    ? 0
                                                                    : polygon_edge.edge_id + 1)};
}

template <index_t dim>
PolygonEdge SurfaceMesh<dim>::previous_polygon_edge(const PolygonEdge& polygon_edge) const {
    const local_index_t count = nb_polygon_vertices(polygon_edge.polygon_id);
    if (polygon_edge.edge_id >= count) {
        detail::throw_index_error("SurfaceMesh::previous_polygon_edge", "Polygon edge",
                                  polygon_edge.edge_id, count);
    }
    // Wraps backwards; in a triangle, edge 0 is preceded by edge 2.
    return {polygon_edge.polygon_id,
            static_cast<local_index_t>(polygon_edge.edge_id == 0 ? count - 1
                                                                 : polygon_edge.edge_id - 1)};
}

template <index_t dim>
index_t SurfaceMesh<dim>::polygon_edge_vertex(const PolygonEdge& polygon_edge,
                                              local_index_t end) const {
    if (end > 1) {
        throw CorvaneException{absl::StrCat("[SurfaceMesh::polygon_edge_vertex] Edge end ",
                                            static_cast<int>(end), " is neither 0 nor 1")};
    }
    // Edge e starts at corner e and ends at the next corner, so end 1 reuses the wrap of
    // next_polygon_edge.
    if (end == 0) {
        return polygon_vertex({polygon_edge.polygon_id, polygon_edge.edge_id});
    }
    const PolygonEdge following = next_polygon_edge(polygon_edge);
    return polygon_vertex({following.polygon_id, following.edge_id});
}

template <index_t dim>
std::optional<PolygonVertex> SurfaceMesh<dim>::polygon_around_vertex(index_t vertex) const {
    detail::check_index("SurfaceMesh::polygon_around_vertex", "Vertex", vertex, nb_vertices());
    // vertex_corners_ records one corner per vertex, or NO_ID when none is recorded, as for a new
    // vertex. The derived mesh turns that corner into a polygon and a local index.
    const index_t corner = vertex_corners_[vertex];
    if (corner == NO_ID) {
        return std::nullopt;
    }
    return corner_polygon_vertex_impl(corner);
}

template <index_t dim>
std::optional<PolygonEdge> SurfaceMesh<dim>::polygon_edge_from_vertices(index_t v0,
                                                                        index_t v1) const {
    // Each polygon around v0 gives the corner of v0, where an edge leaving v0 starts. Only edges
    // running from v0 to v1 match, so an edge stored only as v1 to v0 is not found.
    for (const PolygonVertex& around : polygons_around_vertex(v0)) {
        const PolygonEdge edge{around.polygon_id, around.vertex_id};
        if (polygon_edge_vertex(edge, 1) == v1) {
            return edge;
        }
    }
    return std::nullopt;
}

template <index_t dim>
double SurfaceMesh<dim>::polygon_area(index_t polygon) const {
    const local_index_t count = nb_polygon_vertices(polygon);
    // The points are gathered by address in corner order, which is the order both area formulas
    // walk.
    std::vector<const Point<dim>*> points;
    points.reserve(count);
    for (local_index_t k = 0; k < count; ++k) {
        points.push_back(&point(polygon_vertex({polygon, k})));
    }
    return polygon_area_from_points<dim>(points);
}

template <index_t dim>
double SurfaceMesh<dim>::edge_length(const PolygonEdge& polygon_edge) const {
    return point_point_distance(point(polygon_edge_vertex(polygon_edge, 0)),
                                point(polygon_edge_vertex(polygon_edge, 1)));
}

template <index_t dim>
Point<dim> SurfaceMesh<dim>::polygon_barycenter(index_t polygon) const {
    const local_index_t count = nb_polygon_vertices(polygon);
    Point<dim> sum;
    for (local_index_t k = 0; k < count; ++k) {
        sum += point(polygon_vertex({polygon, k}));
    }
    // This is the plain mean of the corner points, which for an irregular polygon differs from its
    // area centroid.
    return sum * (1.0 / count);
}

template <index_t dim>
Point<dim> SurfaceMesh<dim>::edge_barycenter(const PolygonEdge& polygon_edge) const {
    return (point(polygon_edge_vertex(polygon_edge, 0)) +
            point(polygon_edge_vertex(polygon_edge, 1))) *
           0.5;
}

template <index_t dim>
std::size_t SurfaceMesh<dim>::memory_bytes() const {
    // Counts the reserved capacity of the per-vertex arrays and of the retired flags; the
    // vector<bool> is estimated at one bit per entry, rounded up to whole bytes.
    return detail::capacity_bytes(points_) + detail::capacity_bytes(polygon_retired_) +
           detail::capacity_bytes(vertex_corners_) + detail::capacity_bytes(vertex_corner_counts_);
}

template <index_t dim>
void SurfaceMesh<dim>::create_vertices_impl(index_t count) {
    VertexSet::create_vertices_impl(count);
    points_.resize(nb_vertices());
    // New vertices start with no recorded corner and a corner count of zero.
    vertex_corners_.resize(nb_vertices(), NO_ID);
    vertex_corner_counts_.resize(nb_vertices(), 0);
}

template <index_t dim>
void SurfaceMesh<dim>::delete_vertices_impl(const std::vector<bool>& to_delete,
                                            absl::Span<const index_t> old_to_new) {
    VertexSet::delete_vertices_impl(to_delete, old_to_new);
    // Every per-vertex array is compacted by the same mask, so all of them stay aligned with the
    // renumbered vertices.
    detail::erase_masked(points_, to_delete);
    detail::erase_masked(vertex_corners_, to_delete);
    detail::erase_masked(vertex_corner_counts_, to_delete);
}

template <index_t dim>
void SurfaceMesh<dim>::permute_vertices_impl(absl::Span<const index_t> permutation,
                                             absl::Span<const index_t> old_to_new) {
    VertexSet::permute_vertices_impl(permutation, old_to_new);
    // All three per-vertex arrays are reordered with the same permutation.
    detail::permute(points_, permutation);
    detail::permute(vertex_corners_, permutation);
    detail::permute(vertex_corner_counts_, permutation);
}

// Only the two- and three-dimensional meshes are instantiated.
template class SurfaceMesh<2>;
template class SurfaceMesh<3>;

}  // namespace zelvar
