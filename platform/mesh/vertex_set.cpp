/*
 * Keeps the vertex count and the per-vertex attributes in step: each *_impl method changes
 * vertex_attributes_ together with nb_vertices_. VertexSetBuilder calls these after it has checked
 * its input.
 */
#include <zelvar/mesh/vertex_set.h>

namespace zelvar {

VertexSet::VertexSet() = default;
VertexSet::VertexSet(const VertexSet& other) = default;
VertexSet::VertexSet(VertexSet&& other) noexcept = default;
VertexSet& VertexSet::operator=(const VertexSet& other) = default;
VertexSet& VertexSet::operator=(VertexSet&& other) noexcept = default;
VertexSet::~VertexSet() = default;

void VertexSet::create_vertices_impl(index_t count) {
    // New vertices are appended at the end, and the attribute storage is resized to the new total.
    nb_vertices_ += count;
    vertex_attributes_.resize(nb_vertices_);
}

void VertexSet::delete_vertices_impl(const std::vector<bool>& to_delete,
                                     absl::Span<const index_t> /*old_to_new*/) {
    vertex_attributes_.delete_elements(to_delete);
    // The new count is the number of false entries in the mask: {false, true, false} leaves 2
    // vertices.
    index_t kept = 0;
    for (const bool deleted : to_delete) {
        kept += deleted ? 0 : 1;
    }
    nb_vertices_ = kept;
}

void VertexSet::permute_vertices_impl(absl::Span<const index_t> permutation,
                                      absl::Span<const index_t> /*old_to_new*/) {
    // Only the attribute order changes; the vertex count stays the same.
    vertex_attributes_.permute_elements(permutation);
}

}  // namespace zelvar
