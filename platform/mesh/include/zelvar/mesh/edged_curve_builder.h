/*
 * Builder for an EdgedCurve. It adds point placement to the edge and vertex edits of GraphBuilder
 * and holds the curve as its concrete type to reach the points.
 */
#pragma once

#include <zelvar/mesh/edged_curve.h>
#include <zelvar/mesh/graph_builder.h>

namespace zelvar {

template <index_t dim>
class ZELVAR_MESH_API EdgedCurveBuilder final : public GraphBuilder {
public:
    explicit EdgedCurveBuilder(EdgedCurve<dim>& mesh);
    ~EdgedCurveBuilder() override;

    void set_point(index_t vertex, const Point<dim>& point);
    // A new vertex at the point; returns its index.
    index_t create_point(const Point<dim>& point);

private:
    const char* builder_name() const override;

    // The same curve that the GraphBuilder base edits, kept typed so its points can be written.
    EdgedCurve<dim>& mesh_;
};

extern template class EdgedCurveBuilder<2>;
extern template class EdgedCurveBuilder<3>;
using EdgedCurveBuilder2D = EdgedCurveBuilder<2>;
using EdgedCurveBuilder3D = EdgedCurveBuilder<3>;

}  // namespace zelvar
