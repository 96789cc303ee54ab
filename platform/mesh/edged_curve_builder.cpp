/*
 * Edits an EdgedCurve's points through GraphBuilder, which handles vertices and edges. The builder
 * also keeps a reference to the same mesh so it can write points_ directly.
 */
#include <zelvar/mesh/edged_curve_builder.h>

namespace zelvar {

template <index_t dim>
EdgedCurveBuilder<dim>::EdgedCurveBuilder(EdgedCurve<dim>& mesh)
    : GraphBuilder(mesh), mesh_(mesh) {}

template <index_t dim>
EdgedCurveBuilder<dim>::~EdgedCurveBuilder() = default;

template <index_t dim>
void EdgedCurveBuilder<dim>::set_point(index_t vertex, const Point<dim>& point) {
    check_vertex("set_point", vertex);
    mesh_.points_[vertex] = point;
}

template <index_t dim>
index_t EdgedCurveBuilder<dim>::create_point(const Point<dim>& point) {
    // The point may be one of this mesh's, which creating a vertex can move.
    const Point<dim> copy = point;
    const index_t vertex = create_vertex();
    // Written after create_vertex returns and taken from the copy, since the new index exists in
    // points_ only once the vertex has been created.
    mesh_.points_[vertex] = copy;
    return vertex;
}

template <index_t dim>
const char* EdgedCurveBuilder<dim>::builder_name() const {
    return "EdgedCurveBuilder";
}

template class EdgedCurveBuilder<2>;
template class EdgedCurveBuilder<3>;

}  // namespace zelvar
