#include <zelvar/mesh/triangulated_surface_builder.h>

#include <absl/strings/str_cat.h>

namespace zelvar {

template <index_t dim>
TriangulatedSurfaceBuilder<dim>::TriangulatedSurfaceBuilder(TriangulatedSurface<dim>& mesh)
    : SurfaceMeshBuilder<dim>(mesh) {}

template <index_t dim>
TriangulatedSurfaceBuilder<dim>::~TriangulatedSurfaceBuilder() = default;

template <index_t dim>
index_t TriangulatedSurfaceBuilder<dim>::create_triangle(const std::array<index_t, 3>& vertices) {
    for (const index_t vertex : vertices) {
        this->check_vertex("create_triangle", vertex);
    }
    return this->create_polygon(vertices);
}

template <index_t dim>
const char* TriangulatedSurfaceBuilder<dim>::builder_name() const {
    return "TriangulatedSurfaceBuilder";
}

template <index_t dim>
void TriangulatedSurfaceBuilder<dim>::check_polygon_size(const char* operation,
                                                         std::size_t size) const {
    if (size != 3) {
        this->fail(operation, absl::StrCat("A triangle has 3 vertices, not ", size));
    }
}

template class TriangulatedSurfaceBuilder<2>;
template class TriangulatedSurfaceBuilder<3>;

}  // namespace zelvar
