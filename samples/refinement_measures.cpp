/*
 * Measures the meshes of BRep and Section models. One routine counts the polygons not marked
 * retired, over all surfaces. The other takes each live triangle's longest edge and divides it by
 * twice the metric's target length at that edge's midpoint, keeping the largest ratio. Both
 * routines are templates, and the public overloads only pick the model type and the metric
 * dimension.
 */
#include <zelvar/samples/refinement_measures.h>

#include <algorithm>

#include <zelvar/geometry/distance.h>

namespace zelvar {
namespace samples {
namespace {

template <typename Model>
index_t count_live_polygons(const Model& model) {
    index_t count = 0;
    for (const auto& surface : model.surfaces()) {
        const auto& mesh = surface.mesh();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            // Retired indices still lie below nb_polygons, so each index is tested and retired
            // ones are left out of the count.
            count += mesh.is_polygon_retired(p) ? 0 : 1;
        }
    }
    return count;
}

template <typename Model, index_t dim>
double split_ratio(const Model& model, const Metric<dim>& metric) {
    double largest = 0.0;
    for (const auto& surface : model.surfaces()) {
        // Every surface is read as a triangulated mesh, so this only fits models whose surfaces
        // were built that way.
        const auto& mesh = surface.template mesh<TriangulatedSurface<dim>>();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            if (mesh.is_polygon_retired(p)) {
                continue;
            }
            const auto triangle = mesh.triangle(p);
            const auto& v = triangle.vertices();
            double longest = 0.0;
            local_index_t edge = 0;
            for (local_index_t e = 0; e < 3; ++e) {
                const double length = point_point_distance(v[e].get(), v[(e + 1) % 3].get());
                // The strict comparison keeps the first edge on ties, so a triangle with three
                // equal edges uses edge 0.
                if (length > longest) {
                    longest = length;
                    edge = e;
                }
            }
            const Point<dim> middle = (v[edge].get() + v[(edge + 1) % 3].get()) / 2.0;
            // Example: a longest edge of 3 with a target length of 1 at its midpoint gives 3 / 2 =
            // 1.5. A model with no live triangles returns 0.
            largest = std::max(largest, longest / (2.0 * metric.target_length(middle)));
        }
    }
    return largest;
}

}  // namespace

index_t nb_live_polygons(const BRep& model) {
    return count_live_polygons(model);
}
index_t nb_live_polygons(const Section& model) {
    return count_live_polygons(model);
}

double largest_split_ratio(const BRep& model, const Metric<3>& metric) {
    return split_ratio(model, metric);
}
double largest_split_ratio(const Section& model, const Metric<2>& metric) {
    return split_ratio(model, metric);
}

}  // namespace samples
}  // namespace zelvar
