/*
 * Names a vertex by the component whose mesh holds it and its index in that mesh; equality and
 * hashing cover both, so it can key Abseil hashed containers.
 */
#pragma once

#include <utility>

#include <zelvar/basic/common.h>
#include <zelvar/basic/component_type.h>

namespace zelvar {

// One vertex of one component's mesh.
struct MeshComponentVertex {
    MeshComponentVertex() = default;
    MeshComponentVertex(ComponentDescriptor mesh_component, index_t mesh_vertex)
        : component(std::move(mesh_component)), vertex(mesh_vertex) {}

    // The index is compared first, the cheaper test.
    friend bool operator==(const MeshComponentVertex& a, const MeshComponentVertex& b) {
        return a.vertex == b.vertex && a.component == b.component;
    }
    friend bool operator!=(const MeshComponentVertex& a, const MeshComponentVertex& b) {
        return !(a == b);
    }
    template <typename H>
    friend H AbslHashValue(H h, const MeshComponentVertex& v) {
        return H::combine(std::move(h), v.component, v.vertex);
    }

    ComponentDescriptor component;
    index_t vertex{NO_ID};
};

}  // namespace zelvar
