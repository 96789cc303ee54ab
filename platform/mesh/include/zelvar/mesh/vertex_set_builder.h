#pragma once

#include <string>
#include <vector>

#include <absl/types/span.h>

#include <zelvar/mesh/vertex_set.h>

namespace zelvar {

// Writes a VertexSet. Every builder checks its arguments and throws CorvaneException
// "[<Builder>::<operation>] ..." on bad input, leaving the mesh unchanged.
class ZELVAR_MESH_API VertexSetBuilder {
public:
    explicit VertexSetBuilder(VertexSet& mesh);
    virtual ~VertexSetBuilder();
    VertexSetBuilder(const VertexSetBuilder&) = delete;
    VertexSetBuilder& operator=(const VertexSetBuilder&) = delete;

    // Return the index of the first new vertex (amortised constant time per vertex).
    index_t create_vertex();
    index_t create_vertices(index_t count);

    // Removes the vertices whose entry is true and renumbers the others in order; returns the
    // old -> new mapping (NO_ID for removed ones). Elements that referred to a removed vertex
    // refer to NO_ID afterwards.
    std::vector<index_t> delete_vertices(const std::vector<bool>& to_delete);

    // new[k] = old[permutation[k]], attributes and references included.
    void permute_vertices(absl::Span<const index_t> permutation);

    // Removes retired elements and the vertices no element uses, renumbers, and returns the
    // old -> new vertex mapping (NO_ID for removed ones). A bare vertex set has nothing to remove.
    virtual std::vector<index_t> clean();

protected:
    // Name used in error messages.
    virtual const char* builder_name() const;
    [[noreturn]] void fail(const char* operation, const std::string& detail) const;
    void check_vertex(const char* operation, index_t vertex) const;
    void check_mask(const char* operation, const std::vector<bool>& mask, index_t count) const;
    // Returns the inverse permutation (old -> new).
    std::vector<index_t> check_permutation(const char* operation,
                                           absl::Span<const index_t> permutation,
                                           index_t count) const;

private:
    VertexSet& vertex_set_;
};

}  // namespace zelvar
