/*
 * Writes vertex positions straight into a PointSet's points_, using the VertexSetBuilder checks
 * and vertex creation.
 */
#include <zelvar/mesh/point_set_builder.h>

namespace zelvar {

template <index_t dim>
PointSetBuilder<dim>::PointSetBuilder(PointSet<dim>& mesh) : VertexSetBuilder(mesh), mesh_(mesh) {}

template <index_t dim>
PointSetBuilder<dim>::~PointSetBuilder() = default;

template <index_t dim>
void PointSetBuilder<dim>::set_point(index_t vertex, const Point<dim>& point) {
    // Throws before the write, so a bad vertex leaves the points unchanged.
    check_vertex("set_point", vertex);
    mesh_.points_[vertex] = point;
}

template <index_t dim>
index_t PointSetBuilder<dim>::create_point(const Point<dim>& point) {
    // The point may be one of this mesh's, which creating a vertex can move.
    const Point<dim> copy = point;
    // Creating the vertex goes through the mesh's vertex hooks, which give it a slot in points_,
    // so the write below is in range.
    const index_t vertex = create_vertex();
    mesh_.points_[vertex] = copy;
    return vertex;
}

template <index_t dim>
const char* PointSetBuilder<dim>::builder_name() const {
    // Prefixes this builder's error messages, as in "[PointSetBuilder::set_point] ...".
    return "PointSetBuilder";
}

template class PointSetBuilder<2>;
template class PointSetBuilder<3>;

}  // namespace zelvar
