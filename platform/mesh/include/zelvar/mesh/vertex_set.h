#pragma once

#include <vector>

#include <absl/types/span.h>

#include <zelvar/basic/attribute_manager.h>
#include <zelvar/basic/common.h>
#include <zelvar/mesh/mesh_export.h>

namespace zelvar {

class VertexSetBuilder;

// A set of vertices without geometry: the base of every mesh. Vertex attributes live in the
// vertex attribute manager, which the mesh keeps sized and ordered with its vertices.
class ZELVAR_MESH_API VertexSet {
public:
    VertexSet();
    // Copies are deep: attributes are duplicated.
    VertexSet(const VertexSet& other);
    VertexSet(VertexSet&& other) noexcept;
    VertexSet& operator=(const VertexSet& other);
    VertexSet& operator=(VertexSet&& other) noexcept;
    virtual ~VertexSet();

    index_t nb_vertices() const { return nb_vertices_; }

    // Attributes are working data, so a const mesh still hands out its manager for writing.
    AttributeManager& vertex_attribute_manager() const { return vertex_attributes_; }

protected:
    friend class VertexSetBuilder;

    // Called by the builders once they have checked their arguments. Derived meshes extend them
    // to keep their per-vertex arrays and their references to vertices in step.
    virtual void create_vertices_impl(index_t count);
    // old_to_new is NO_ID for the deleted vertices.
    virtual void delete_vertices_impl(const std::vector<bool>& to_delete,
                                      absl::Span<const index_t> old_to_new);
    // new[k] = old[permutation[k]]; old_to_new is its inverse.
    virtual void permute_vertices_impl(absl::Span<const index_t> permutation,
                                       absl::Span<const index_t> old_to_new);

private:
    index_t nb_vertices_{0};
    mutable AttributeManager vertex_attributes_;
};

}  // namespace zelvar
