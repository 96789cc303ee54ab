#pragma once

#include <memory>
#include <vector>

#include <zelvar/geometry/point.h>
#include <zelvar/mesh/graph.h>

namespace zelvar {

template <index_t dim>
class EdgedCurveBuilder;

// A graph whose vertices have points: the mesh of a line.
template <index_t dim>
class ZELVAR_MESH_API EdgedCurve final : public Graph {
public:
    EdgedCurve();
    EdgedCurve(const EdgedCurve& other);
    EdgedCurve(EdgedCurve&& other) noexcept;
    EdgedCurve& operator=(const EdgedCurve& other);
    EdgedCurve& operator=(EdgedCurve&& other) noexcept;
    ~EdgedCurve() override;

    const Point<dim>& point(index_t vertex) const {
        detail::check_index("EdgedCurve::point", "Vertex", vertex, nb_vertices());
        return points_[vertex];
    }

    // Distance between the points of the edge's two ends (both must be set).
    double edge_length(index_t edge) const;
    Point<dim> edge_barycenter(index_t edge) const;

    // Deep copy, attributes included.
    std::unique_ptr<EdgedCurve> clone() const;

private:
    friend class EdgedCurveBuilder<dim>;

    void create_vertices_impl(index_t count) override;
    void delete_vertices_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) override;
    void permute_vertices_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) override;

    std::vector<Point<dim>> points_;
};

extern template class EdgedCurve<2>;
extern template class EdgedCurve<3>;
using EdgedCurve2D = EdgedCurve<2>;
using EdgedCurve3D = EdgedCurve<3>;

}  // namespace zelvar
