// Prepares the remeshing of a unit square (two triangles, four corners, four one-edge lines)
// under a uniform size field, remeshes and relaxes its lines, and checks the counts.

#include <iostream>

#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/line3d/relax_lines.h>
#include <zelvar/line3d/remesh_lines.h>

namespace {

using namespace zelvar;

// Asks for length 0.25 at every point, so every edge of the unit square should become four.
class Uniform : public Metric<3> {
public:
    double target_length(const Point3D& /*point*/) const override { return 0.25; }
};

// The four corners, the surface and the four lines each have local vertices. Each is tied to the
// shared unique vertex first + i, which is how the model knows the components meet.
BRep make_square() {
    BRep model;
    BRepBuilder builder{model};
    const Point3D points[4] = {Point3D{{0, 0, 0}}, Point3D{{1, 0, 0}}, Point3D{{1, 1, 0}},
                               Point3D{{0, 1, 0}}};
    const index_t first = builder.create_unique_vertices(4);
    uuid corners[4];
    for (index_t i = 0; i < 4; ++i) {
        corners[i] = builder.add_corner();
        const index_t v = builder.corner_mesh_builder(corners[i])->create_point(points[i]);
        builder.set_unique_vertex({{Corner<3>::component_type_static(), corners[i]}, v}, first + i);
    }
    const uuid surface = builder.add_surface();
    auto mesh = builder.surface_mesh_builder(surface);
    for (index_t i = 0; i < 4; ++i) {
        const index_t v = mesh->create_point(points[i]);
        builder.set_unique_vertex({{Surface<3>::component_type_static(), surface}, v}, first + i);
    }
    // The two triangles share the diagonal 0–2; adjacencies are computed once both exist.
    mesh->create_polygon({0, 1, 2});
    mesh->create_polygon({0, 2, 3});
    mesh->compute_polygon_adjacencies();
    for (index_t i = 0; i < 4; ++i) {
        // j wraps around, so the fourth line closes the loop from corner 3 back to corner 0.
        const index_t j = (i + 1) % 4;
        const uuid line = builder.add_line();
        auto line_mesh = builder.line_mesh_builder(line);
        const ComponentDescriptor component{Line<3>::component_type_static(), line};
        for (const index_t end : {i, j}) {
            const index_t v = line_mesh->create_point(points[end]);
            // The line's local vertices 0 and 1 are tied to its end corners' unique vertices, so
            // edge 0–1 joins those corners.
            builder.set_unique_vertex({component, v}, first + end);
        }
        line_mesh->create_edge(0, 1);
        builder.add_corner_line_boundary(corners[i], line);
        builder.add_corner_line_boundary(corners[j], line);
        builder.add_line_surface_boundary(line, surface);
    }
    return model;
}

}  // namespace

int main() {
    const BRep input = make_square();
    BRep output;
    const Uniform metric;
    auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
        input, output, metric);
    remesh_lines(data);
    relax_lines(output, metric);

    index_t triangles = 0;
    // Triangles are counted in data.background, not in input, so the check sees the prepared
    // surface.
    for (const auto& surface : data.background.surfaces()) {
        triangles += surface.mesh().nb_polygons();
    }
    index_t line_vertices = 0;
    for (const auto& line : output.lines()) {
        line_vertices += line.mesh().nb_vertices();
    }
    std::cout << "background triangles: " << triangles
              << ", output line vertices: " << line_vertices << '\n';
    // Edges of length 1 under a wanted length of 0.25: the triangles are split, and each line
    // becomes four edges.
    return triangles > 2 && line_vertices == 4 * 5 ? 0 : 1;
}
