/*
 * Keeps one point per vertex on top of VertexSet. Each vertex hook first lets the base class
 * update its count and attributes, then resizes, compacts or reorders points_ in the same way, so
 * points_ stays indexed by vertex. Copies and moves are the defaults, and clone goes through the
 * copy constructor.
 */
#include <zelvar/mesh/point_set.h>

#include "mesh_arrays.h"

namespace zelvar {

template <index_t dim>
PointSet<dim>::PointSet() = default;
template <index_t dim>
PointSet<dim>::PointSet(const PointSet& other) = default;
template <index_t dim>
PointSet<dim>::PointSet(PointSet&& other) noexcept = default;
template <index_t dim>
PointSet<dim>& PointSet<dim>::operator=(const PointSet& other) = default;
template <index_t dim>
PointSet<dim>& PointSet<dim>::operator=(PointSet&& other) noexcept = default;
template <index_t dim>
PointSet<dim>::~PointSet() = default;

template <index_t dim>
std::unique_ptr<PointSet<dim>> PointSet<dim>::clone() const {
    // Uses the copy constructor, which duplicates the points and, through VertexSet, the vertex
    // attributes.
    return std::make_unique<PointSet>(*this);
}

template <index_t dim>
void PointSet<dim>::create_vertices_impl(index_t count) {
    VertexSet::create_vertices_impl(count);
    // Sized from nb_vertices() after the base call has added count, so each new vertex gets a
    // default-constructed point.
    points_.resize(nb_vertices());
}

template <index_t dim>
void PointSet<dim>::delete_vertices_impl(const std::vector<bool>& to_delete,
                                         absl::Span<const index_t> old_to_new) {
    VertexSet::delete_vertices_impl(to_delete, old_to_new);
    // Drops the masked points and keeps the others in order, which matches the numbering
    // old_to_new describes.
    detail::erase_masked(points_, to_delete);
}

template <index_t dim>
void PointSet<dim>::permute_vertices_impl(absl::Span<const index_t> permutation,
                                          absl::Span<const index_t> old_to_new) {
    VertexSet::permute_vertices_impl(permutation, old_to_new);
    // Reorders with the same rule as the base class, new[k] = old[permutation[k]].
    detail::permute(points_, permutation);
}

template class PointSet<2>;
template class PointSet<3>;

}  // namespace zelvar
