#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <zelvar/basic/mesh_component_vertex.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/geometry/point.h>
#include <zelvar/metric.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/remeshing_data.h>

#include "listener_scope.h"

namespace zelvar {
namespace test {

inline Point<3> point_at(double x, double y = 0., double z = 0.) {
    return Point<3>{{x, y, z}};
}

inline MeshComponentVertex line_vertex(const uuid& line, index_t v) {
    return {ComponentDescriptor{ComponentType{"Line"}, line}, v};
}

inline MeshComponentVertex corner_vertex(const uuid& corner) {
    return {ComponentDescriptor{ComponentType{"Corner"}, corner}, 0};
}

// How a polyline's mesh is put together.
struct PolylineShape {
    // Join the last vertex back to vertex 0.
    bool loop{false};
    // Edge k runs from vertex k + 1 to vertex k instead of from k to k + 1.
    bool reversed_edges{false};
};

// A line whose mesh joins the points in order, each vertex bound to a new unique vertex.
inline const uuid& add_polyline(BRep& model, const std::vector<Point<3>>& points,
                                PolylineShape shape = {}) {
    BRepBuilder builder{model};
    const uuid& line = builder.add_line();
    auto mesh = builder.line_mesh_builder(line);
    for (const auto& point : points) {
        const index_t v = mesh->create_point(point);
        builder.set_unique_vertex(line_vertex(line, v), builder.create_unique_vertex());
    }
    const auto nb = static_cast<index_t>(points.size());
    const index_t nb_edges = shape.loop ? nb : nb - 1;
    for (index_t k = 0; k < nb_edges; ++k) {
        const index_t next = (k + 1) % nb;
        if (shape.reversed_edges) {
            mesh->create_edge(next, k);
        } else {
            mesh->create_edge(k, next);
        }
    }
    return line;
}

// A corner on line vertex v, sharing its unique vertex and bounding the line.
inline const uuid& add_corner_on(BRep& model, const uuid& line, index_t v) {
    BRepBuilder builder{model};
    const uuid& corner = builder.add_corner();
    const Point<3> point = model.line(line).mesh().point(v);
    builder.corner_mesh_builder(corner)->create_point(point);
    builder.set_unique_vertex(corner_vertex(corner), model.unique_vertex(line_vertex(line, v)));
    builder.add_corner_line_boundary(corner, line);
    return corner;
}

// Binds a further line vertex to the unique vertex of a corner.
inline void bind_to_corner(BRep& model, const uuid& line, index_t v, const uuid& corner) {
    BRepBuilder builder{model};
    builder.set_unique_vertex(line_vertex(line, v), model.unique_vertex(corner_vertex(corner)));
}

// A straight open line along x through the given abscissas, between two corners.
inline const uuid& add_straight_line(BRep& model, const std::vector<double>& abscissas) {
    std::vector<Point<3>> points;
    for (const double x : abscissas) {
        points.push_back(point_at(x));
    }
    const uuid& line = add_polyline(model, points);
    add_corner_on(model, line, 0);
    add_corner_on(model, line, static_cast<index_t>(points.size() - 1));
    return line;
}

// A size field given by a function.
class FunctionSizeField final : public Metric<3> {
public:
    explicit FunctionSizeField(std::function<double(const Point<3>&)> size)
        : size_(std::move(size)) {}
    double target_length(const Point<3>& point) const override { return size_(point); }

private:
    std::function<double(const Point<3>&)> size_;
};

// Asks PreparedRemeshing for the core library's own preparation.
struct RealPreparation {};

// Input, output and the remeshing data prepared as the core library does, minus the triangle
// splitting: a full background copy and a component copy in the output with relationships. With
// RealPreparation, prepared by the core library itself, whose splitting of the background's
// triangles also splits the background lines' edges.
struct PreparedRemeshing {
    PreparedRemeshing(const BRep& input, const Metric<3>& metric)
        : data{input, BRep{}, ModelCopyMapping{}, output, ModelCopyMapping{}, metric} {
        data.background_mapping = BRepBuilder{data.background}.copy(input);
        BRepBuilder output_builder{output};
        data.output_mapping = output_builder.copy_components(input);
        output_builder.copy_relationships(data.output_mapping, input);
    }
    PreparedRemeshing(const BRep& input, const Metric<3>& metric, RealPreparation /*tag*/)
        : data{initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(input, output,
                                                                                      metric)} {}
    // The record refers to the output held here.
    PreparedRemeshing(const PreparedRemeshing&) = delete;
    PreparedRemeshing& operator=(const PreparedRemeshing&) = delete;

    const Line<3>& background_line(const uuid& input_line) const {
        return data.background.line(
            data.background_mapping.at(ComponentType{"Line"}).copy_of(input_line));
    }
    const Line<3>& output_line(const uuid& input_line) const {
        return output.line(data.output_mapping.at(ComponentType{"Line"}).copy_of(input_line));
    }
    index_t output_corner_unique_vertex(const uuid& input_corner) const {
        return output.unique_vertex(
            corner_vertex(data.output_mapping.at(ComponentType{"Corner"}).copy_of(input_corner)));
    }

    BRep output;
    RemeshingData<BRep, 3> data;
};

}  // namespace test
}  // namespace zelvar
