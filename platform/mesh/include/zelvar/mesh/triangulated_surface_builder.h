#pragma once

#include <array>

#include <zelvar/mesh/surface_mesh_builder.h>
#include <zelvar/mesh/triangulated_surface.h>

namespace zelvar {

template <index_t dim>
class ZELVAR_MESH_API TriangulatedSurfaceBuilder final : public SurfaceMeshBuilder<dim> {
public:
    explicit TriangulatedSurfaceBuilder(TriangulatedSurface<dim>& mesh);
    ~TriangulatedSurfaceBuilder() override;

    // Same as create_polygon with three vertices.
    index_t create_triangle(const std::array<index_t, 3>& vertices);

private:
    const char* builder_name() const override;
    void check_polygon_size(const char* operation, std::size_t size) const override;
};

extern template class TriangulatedSurfaceBuilder<2>;
extern template class TriangulatedSurfaceBuilder<3>;
using TriangulatedSurfaceBuilder2D = TriangulatedSurfaceBuilder<2>;
using TriangulatedSurfaceBuilder3D = TriangulatedSurfaceBuilder<3>;

}  // namespace zelvar
