/*
 * Builder for a PointSet. It adds point writes to the vertex editing of VertexSetBuilder and keeps
 * the set typed in mesh_ so that, as the set's friend, it can reach the private points.
 */
#pragma once

#include <zelvar/mesh/point_set.h>
#include <zelvar/mesh/vertex_set_builder.h>

namespace zelvar {

template <index_t dim>
class ZELVAR_MESH_API PointSetBuilder final : public VertexSetBuilder {
public:
    explicit PointSetBuilder(PointSet<dim>& mesh);
    ~PointSetBuilder() override;

    void set_point(index_t vertex, const Point<dim>& point);
    // A new vertex at the point; returns its index.
    index_t create_point(const Point<dim>& point);

private:
    const char* builder_name() const override;

    // The same set the VertexSetBuilder base edits.
    PointSet<dim>& mesh_;
};

extern template class PointSetBuilder<2>;
extern template class PointSetBuilder<3>;
using PointSetBuilder2D = PointSetBuilder<2>;
using PointSetBuilder3D = PointSetBuilder<3>;

}  // namespace zelvar
