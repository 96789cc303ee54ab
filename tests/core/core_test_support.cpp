#include "core_test_support.h"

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

}  // namespace test
}  // namespace zelvar
