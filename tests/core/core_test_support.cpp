/*
 * Builds test models and turns a whole BRep or Section into one byte string that tests compare for
 * equality. add_triangulated_surface adds a surface through a BRepBuilder, creates one unique
 * vertex per point, then adds the triangles and computes adjacencies. Snapshot appends raw bytes:
 * each string ends in a zero byte and each number or coordinate is copied bit for bit. snapshot_of
 * walks corners, lines and surfaces, then the unique vertices, in the model's own order, so equal
 * snapshots need the same content in the same order.
 */
#include "core_test_support.h"

#include <cstring>

namespace zelvar {
namespace test {

const uuid& add_triangulated_surface(BRep& model, const std::vector<Point3D>& points,
                                     const Triangles& triangles) {
    BRepBuilder builder{model};
    const uuid& id = builder.add_surface();
    auto mesh = builder.triangulated_surface_mesh_builder(id);
    for (const auto& point : points) {
        const index_t v = mesh->create_point(point);
        // Each point gets a fresh unique vertex of its own; v is the index create_point returned,
        // so point and unique vertex are created in step.
        builder.set_unique_vertex(
            MeshComponentVertex{ComponentDescriptor{ComponentType{"Surface"}, id}, v},
            builder.create_unique_vertex());
    }
    for (const auto& triangle : triangles) {
        mesh->create_triangle(triangle);
    }
    // Runs once, after every triangle exists, so an edge shared by two triangles can find both of
    // them.
    mesh->compute_polygon_adjacencies();
    return id;
}

namespace {

class Snapshot {
public:
    void add(const std::string& text) {
        bytes_ += text;
        // The zero byte ends each string, so "ab" then "c" differs from "a" then "bc".
        bytes_ += '\0';
    }
    void add(index_t value) { add_bits(value); }
    template <index_t dim>
    void add(const Point<dim>& point) {
        for (const double value : point.values()) {
            add_bits(value);
        }
    }
    const std::string& bytes() const { return bytes_; }

private:
    template <typename T>
    void add_bits(const T& value) {
        // Copying the object's bytes keeps apart values that == would merge, such as 0.0 and -0.0.
        // The bytes are in native order, so snapshots compare only within one machine.
        char bits[sizeof(T)];
        std::memcpy(bits, &value, sizeof(T));
        bytes_.append(bits, sizeof(T));
    }

    std::string bytes_;
};

template <typename Model, typename Component>
void add_component(Snapshot& snapshot, const Model& model, const Component& component) {
    const auto& mesh = component.mesh();
    // The identifier is written too, so a copy whose components carry new identifiers gives a
    // different snapshot.
    snapshot.add(component.id().string());
    snapshot.add(mesh.nb_vertices());
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        snapshot.add(mesh.point(v));
        snapshot.add(model.unique_vertex(MeshComponentVertex{component.component_id(), v}));
    }
    // The four relation lists are each written as a count and then their entries in iteration
    // order; the count keeps the end of one list from running into the next.
    for (const auto* relations :
         {&model.boundaries(component.id()), &model.incidences(component.id()),
          &model.internals(component.id()), &model.embeddings(component.id())}) {
        snapshot.add(static_cast<index_t>(relations->size()));
        for (const ComponentDescriptor& related : *relations) {
            snapshot.add(related.type.get() + " " + related.id.string());
        }
    }
}

template <typename Model>
std::string snapshot_of(const Model& model) {
    Snapshot snapshot;
    for (const auto& corner : model.corners()) {
        add_component(snapshot, model, corner);
    }
    for (const auto& line : model.lines()) {
        add_component(snapshot, model, line);
        const auto& mesh = line.mesh();
        snapshot.add(mesh.nb_edges());
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            snapshot.add(mesh.edge_vertices(e)[0]);
            snapshot.add(mesh.edge_vertices(e)[1]);
            // Retired edges are still written, with a flag, so retiring an edge changes the
            // snapshot even when its vertices stay.
            snapshot.add(mesh.is_edge_retired(e) ? 1U : 0U);
        }
    }
    for (const auto& surface : model.surfaces()) {
        add_component(snapshot, model, surface);
        const auto& mesh = surface.mesh();
        snapshot.add(mesh.nb_polygons());
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            snapshot.add(mesh.is_polygon_retired(p) ? 1U : 0U);
            const local_index_t nb = mesh.nb_polygon_vertices(p);
            snapshot.add(static_cast<index_t>(nb));
            for (local_index_t k = 0; k < nb; ++k) {
                snapshot.add(mesh.polygon_vertex({p, k}));
                snapshot.add(mesh.polygon_adjacent({p, k}));
            }
        }
    }
    // Unique vertices are written both ways: each component vertex's unique vertex above, and here
    // each unique vertex's list of component vertices.
    snapshot.add(model.nb_unique_vertices());
    for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
        const auto vertices = model.mesh_component_vertices(u);
        snapshot.add(static_cast<index_t>(vertices.size()));
        for (const MeshComponentVertex& vertex : vertices) {
            snapshot.add(vertex.component.id.string());
            snapshot.add(vertex.vertex);
        }
    }
    return snapshot.bytes();
}

}  // namespace

std::string model_snapshot(const BRep& model) {
    return snapshot_of(model);
}

std::string model_snapshot(const Section& model) {
    return snapshot_of(model);
}

}  // namespace test
}  // namespace zelvar
