/*
 * Implements a curve of straight edges in 2D or 3D on top of Graph's connectivity, adding one
 * point per vertex in points_. Each vertex hook first lets Graph update its own arrays, then
 * applies the same creation, deletion or reordering to points_, so points_ stays indexed exactly
 * like the vertices.
 */
#include <zelvar/mesh/edged_curve.h>

#include <zelvar/geometry/distance.h>

#include "mesh_arrays.h"

namespace zelvar {

template <index_t dim>
EdgedCurve<dim>::EdgedCurve() = default;
template <index_t dim>
EdgedCurve<dim>::EdgedCurve(const EdgedCurve& other) = default;
template <index_t dim>
EdgedCurve<dim>::EdgedCurve(EdgedCurve&& other) noexcept = default;
template <index_t dim>
EdgedCurve<dim>& EdgedCurve<dim>::operator=(const EdgedCurve& other) = default;
template <index_t dim>
EdgedCurve<dim>& EdgedCurve<dim>::operator=(EdgedCurve&& other) noexcept = default;
template <index_t dim>
EdgedCurve<dim>::~EdgedCurve() = default;

template <index_t dim>
double EdgedCurve<dim>::edge_length(index_t edge) const {
    detail::check_index("EdgedCurve::edge_length", "Edge", edge, nb_edges());
    const auto& ends = edge_vertices(edge);
    // Uses the distance that handles overflow and underflow, so edges with very large or very
    // small coordinates still get an accurate length rather than one lost in squaring.
    return point_point_distance(point(ends[0]), point(ends[1]));
}

template <index_t dim>
Point<dim> EdgedCurve<dim>::edge_barycenter(index_t edge) const {
    detail::check_index("EdgedCurve::edge_barycenter", "Edge", edge, nb_edges());
    const auto& ends = edge_vertices(edge);
    return (point(ends[0]) + point(ends[1])) * 0.5;
}

template <index_t dim>
std::unique_ptr<EdgedCurve<dim>> EdgedCurve<dim>::clone() const {
    // Built by the defaulted copy constructor, so points_ is copied along with the Graph base.
    return std::make_unique<EdgedCurve>(*this);
}

template <index_t dim>
void EdgedCurve<dim>::create_vertices_impl(index_t count) {
    Graph::create_vertices_impl(count);
    // Resized to nb_vertices() after the base has grown, so new vertices get default points at the
    // origin.
    points_.resize(nb_vertices());
}

template <index_t dim>
void EdgedCurve<dim>::delete_vertices_impl(const std::vector<bool>& to_delete,
                                           absl::Span<const index_t> old_to_new) {
    Graph::delete_vertices_impl(to_delete, old_to_new);
    detail::erase_masked(points_, to_delete);
}

template <index_t dim>
void EdgedCurve<dim>::permute_vertices_impl(absl::Span<const index_t> permutation,
                                            absl::Span<const index_t> old_to_new) {
    Graph::permute_vertices_impl(permutation, old_to_new);
    detail::permute(points_, permutation);
}

template class EdgedCurve<2>;
template class EdgedCurve<3>;

}  // namespace zelvar
