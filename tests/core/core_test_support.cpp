#include "core_test_support.h"

#include <algorithm>

#include <zelvar/geometry/distance.h>

namespace zelvar {
namespace test {

const uuid& add_triangulated_surface(BRep& model, const std::vector<Point3D>& points,
                                     const Triangles& triangles) {
    BRepBuilder builder{model};
    const uuid& id = builder.add_surface();
    auto mesh = builder.triangulated_surface_mesh_builder(id);
    for (const auto& point : points) {
        const index_t v = mesh->create_point(point);
        builder.set_unique_vertex(
            MeshComponentVertex{ComponentDescriptor{ComponentType{"Surface"}, id}, v},
            builder.create_unique_vertex());
    }
    for (const auto& triangle : triangles) {
        mesh->create_triangle(triangle);
    }
    mesh->compute_polygon_adjacencies();
    return id;
}

namespace {

template <index_t dim>
Point<dim> grid_point(double x, double y) {
    Point<dim> point;
    point.set_value(0, x);
    point.set_value(1, y);
    return point;
}

template <typename Model, typename Builder, index_t dim>
Model square(index_t n, double side) {
    Model model;
    Builder builder{model};
    const auto vertex_of = [](const ComponentType& type, const uuid& id, index_t v) {
        return MeshComponentVertex{ComponentDescriptor{type, id}, v};
    };
    const ComponentType corner_type{"Corner"}, line_type{"Line"}, surface_type{"Surface"};
    // Unique vertex of grid node (i, j).
    const index_t first = builder.create_unique_vertices((n + 1) * (n + 1));
    const auto node = [first, n](index_t i, index_t j) { return first + j * (n + 1) + i; };
    const double h = side / n;

    const uuid& surface = builder.add_surface();
    {
        auto mesh = builder.triangulated_surface_mesh_builder(surface);
        for (index_t j = 0; j <= n; ++j) {
            for (index_t i = 0; i <= n; ++i) {
                const index_t v = mesh->create_point(grid_point<dim>(i * h, j * h));
                builder.set_unique_vertex(vertex_of(surface_type, surface, v), node(i, j));
            }
        }
        const auto local = [n](index_t i, index_t j) { return j * (n + 1) + i; };
        for (index_t j = 0; j < n; ++j) {
            for (index_t i = 0; i < n; ++i) {
                mesh->create_triangle({local(i, j), local(i + 1, j), local(i + 1, j + 1)});
                mesh->create_triangle({local(i, j), local(i + 1, j + 1), local(i, j + 1)});
            }
        }
        mesh->compute_polygon_adjacencies();
    }
    const std::array<std::array<index_t, 2>, 4> corner_nodes{{{0, 0}, {n, 0}, {n, n}, {0, n}}};
    std::array<uuid, 4> corners;
    for (index_t c = 0; c < 4; ++c) {
        corners[c] = builder.add_corner();
        auto mesh = builder.corner_mesh_builder(corners[c]);
        const auto [i, j] = corner_nodes[c];
        const index_t v = mesh->create_point(grid_point<dim>(i * h, j * h));
        builder.set_unique_vertex(vertex_of(corner_type, corners[c], v), node(i, j));
    }
    for (index_t l = 0; l < 4; ++l) {
        const uuid& line = builder.add_line();
        const auto [i0, j0] = corner_nodes[l];
        const auto [i1, j1] = corner_nodes[(l + 1) % 4];
        auto mesh = builder.line_mesh_builder(line);
        for (index_t k = 0; k <= n; ++k) {
            const index_t i = (i0 * (n - k) + i1 * k) / n;
            const index_t j = (j0 * (n - k) + j1 * k) / n;
            const index_t v = mesh->create_point(grid_point<dim>(i * h, j * h));
            builder.set_unique_vertex(vertex_of(line_type, line, v), node(i, j));
            if (k > 0) {
                mesh->create_edge(v - 1, v);
            }
        }
        builder.add_corner_line_boundary(corners[l], line);
        builder.add_corner_line_boundary(corners[(l + 1) % 4], line);
        builder.add_line_surface_boundary(line, surface);
    }
    return model;
}

}  // namespace

BRep square_brep(index_t n, double side) {
    return square<BRep, BRepBuilder, 3>(n, side);
}

Section square_section(index_t n, double side) {
    return square<Section, SectionBuilder, 2>(n, side);
}

template <typename Model, index_t dim>
double largest_split_ratio(const Model& model, const Metric<dim>& metric) {
    double largest = 0.0;
    for (const auto& surface : model.surfaces()) {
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
                if (length > longest) {
                    longest = length;
                    edge = e;
                }
            }
            const Point<dim> middle = (v[edge].get() + v[(edge + 1) % 3].get()) / 2.0;
            largest = std::max(largest, longest / (2.0 * metric.target_length(middle)));
        }
    }
    return largest;
}

template double largest_split_ratio<BRep, 3>(const BRep&, const Metric<3>&);
template double largest_split_ratio<Section, 2>(const Section&, const Metric<2>&);

}  // namespace test
}  // namespace zelvar
