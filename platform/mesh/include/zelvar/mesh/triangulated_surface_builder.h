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

    // Splits at vertex `middle` the edge that `first` holds from s to t and `second` from t to s
    // (either may be absent: NO_ID polygon). Each present triangle (s, t, o) is retired and
    // replaced by (s, middle, o) then (middle, t, o), linked to each other, to the other side's
    // and to the old triangle's neighbours. Returns the two new triangles of each side (NO_ID for
    // an absent side).
    std::array<std::array<index_t, 2>, 2> split_edge(const PolygonEdge& first,
                                                     const PolygonEdge& second, index_t middle);

private:
    const char* builder_name() const override;

    TriangulatedSurface<dim>& triangles_;
    void check_polygon_size(const char* operation, std::size_t size) const override;
};

extern template class TriangulatedSurfaceBuilder<2>;
extern template class TriangulatedSurfaceBuilder<3>;
using TriangulatedSurfaceBuilder2D = TriangulatedSurfaceBuilder<2>;
using TriangulatedSurfaceBuilder3D = TriangulatedSurfaceBuilder<3>;

}  // namespace zelvar
