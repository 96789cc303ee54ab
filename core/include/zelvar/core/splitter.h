#pragma once

#include <vector>

#include <zelvar/basic/large_array.h>
#include <zelvar/basic/mesh_element.h>
#include <zelvar/basic/uuid.h>
#include <zelvar/core/core_export.h>
#include <zelvar/geometry/point.h>
#include <zelvar/mesh/triangulated_surface.h>
#include <zelvar/metric.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/section.h>
#include <zelvar/model/surface.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>

namespace zelvar {

namespace detail {

// Refines the surface triangles of a model in place: every triangle whose longest edge is more
// than twice the wanted length at that edge's midpoint is split there, longest edges first,
// until none is left; then the model is cleaned.
template <typename Model, typename Modifier, index_t dim>
class Splitter {
public:
    // One triangle to split, and where. A queued record is never updated: it keeps what its
    // triangle was when the record was built.
    struct TriangleToSplit {
        TriangleToSplit(const uuid& surface, const TriangulatedSurface<dim>& mesh, index_t polygon);

        uuid surface_id;
        PolygonEdge edge;
        double length{0.0};
        Point<dim> split_point;
    };

    ZELVAR_CORE_API Splitter(Model& model, const Metric<dim>& metric);
    ZELVAR_CORE_API ~Splitter();
    Splitter(const Splitter&) = delete;
    Splitter& operator=(const Splitter&) = delete;

    ZELVAR_CORE_API void split();

private:
    ZELVAR_CORE_API void add_to_queue(TriangleToSplit triangle);
    ZELVAR_CORE_API void initialize_queue();
    ZELVAR_CORE_API void split_surface();

    // The candidates of one surface; adds to `triangles_asked` how many triangles refining them
    // leaves at least, by the wanted lengths at their midpoints.
    std::vector<TriangleToSplit> collect_triangles_to_split(const Surface<dim>& surface,
                                                            double& triangles_asked) const;
    void push_to_queue(TriangleToSplit triangle);
    TriangleToSplit pop_from_queue();
    void check_target_length(const TriangleToSplit& triangle, double target) const;
    // Throws when the queued records ask for more triangles than the memory can hold.
    void check_memory_demand(double triangles_asked) const;

    Model& model;
    Modifier modifier;
    const Metric<dim>& metric;
    // Binary max-heap on `length`.
    detail::LargeArray<TriangleToSplit> queue;
};

// Instantiated once, in the library: every caller uses those.
extern template class Splitter<BRep, BRepGeometricModifier, 3>;
extern template class Splitter<Section, SectionGeometricModifier, 2>;

}  // namespace detail
}  // namespace zelvar
