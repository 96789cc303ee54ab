/*
 * Connects a PolygonalSurface to the SurfaceMeshBuilder operations and names it in their error
 * messages.
 */
#include <zelvar/mesh/polygonal_surface_builder.h>

namespace zelvar {

template <index_t dim>
PolygonalSurfaceBuilder<dim>::PolygonalSurfaceBuilder(PolygonalSurface<dim>& mesh)
    : SurfaceMeshBuilder<dim>(mesh) {}

template <index_t dim>
PolygonalSurfaceBuilder<dim>::~PolygonalSurfaceBuilder() = default;

template <index_t dim>
const char* PolygonalSurfaceBuilder<dim>::builder_name() const {
    // Appears as the prefix of error messages, as in "[PolygonalSurfaceBuilder::<operation>] ...".
    return "PolygonalSurfaceBuilder";
}

template class PolygonalSurfaceBuilder<2>;
template class PolygonalSurfaceBuilder<3>;

}  // namespace zelvar
