/*
 * A VertexSet storing one point per vertex in points_. The three private vertex hooks override
 * those of VertexSet, so creating, deleting or permuting vertices also acts on the points. Reads
 * go through point, which checks the index. PointSetBuilder, a friend, can reach the private
 * points and hooks.
 */
#pragma once

#include <memory>
#include <vector>

#include <zelvar/geometry/point.h>
#include <zelvar/mesh/mesh_index_error.h>
#include <zelvar/mesh/vertex_set.h>

namespace zelvar {

template <index_t dim>
class PointSetBuilder;

// Vertices with a point each (new vertices start at the origin).
template <index_t dim>
class ZELVAR_MESH_API PointSet final : public VertexSet {
public:
    PointSet();
    PointSet(const PointSet& other);
    PointSet(PointSet&& other) noexcept;
    PointSet& operator=(const PointSet& other);
    PointSet& operator=(PointSet&& other) noexcept;
    ~PointSet() override;

    const Point<dim>& point(index_t vertex) const {
        // Throws through the shared index error when vertex is not below nb_vertices().
        detail::check_index("PointSet::point", "Vertex", vertex, nb_vertices());
        return points_[vertex];
    }

    // Deep copy, attributes included.
    std::unique_ptr<PointSet> clone() const;

private:
    friend class PointSetBuilder<dim>;

    void create_vertices_impl(index_t count) override;
    // to_delete marks the removed vertices; old_to_new gives each kept vertex its new index.
    void delete_vertices_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) override;
    // permutation maps new to old positions and old_to_new is its inverse, both supplied by the
    // caller.
    void permute_vertices_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) override;

    // Indexed by vertex.
    std::vector<Point<dim>> points_;
};

extern template class PointSet<2>;
extern template class PointSet<3>;
using PointSet2D = PointSet<2>;
using PointSet3D = PointSet<3>;

}  // namespace zelvar
