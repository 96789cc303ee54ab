/*
 * The SurfaceMeshBuilder for a PolygonalSurface. All the editing comes from the base class; this
 * class only supplies its own builder_name.
 */
#pragma once

#include <zelvar/mesh/polygonal_surface.h>
#include <zelvar/mesh/surface_mesh_builder.h>

namespace zelvar {

template <index_t dim>
class ZELVAR_MESH_API PolygonalSurfaceBuilder final : public SurfaceMeshBuilder<dim> {
public:
    explicit PolygonalSurfaceBuilder(PolygonalSurface<dim>& mesh);
    ~PolygonalSurfaceBuilder() override;

private:
    // Overrides the base's name for this builder kind.
    const char* builder_name() const override;
};

extern template class PolygonalSurfaceBuilder<2>;
extern template class PolygonalSurfaceBuilder<3>;
using PolygonalSurfaceBuilder2D = PolygonalSurfaceBuilder<2>;
using PolygonalSurfaceBuilder3D = PolygonalSurfaceBuilder<3>;

}  // namespace zelvar
