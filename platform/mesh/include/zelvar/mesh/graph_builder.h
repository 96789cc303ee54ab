#pragma once

#include <vector>

#include <zelvar/mesh/graph.h>
#include <zelvar/mesh/vertex_set_builder.h>

namespace zelvar {

class ZELVAR_MESH_API GraphBuilder : public VertexSetBuilder {
public:
    explicit GraphBuilder(Graph& mesh);
    ~GraphBuilder() override;

    // An edge from v0 (end 0) to v1 (end 1); returns its index.
    index_t create_edge(index_t v0, index_t v1);
    // Edges with both ends NO_ID; returns the first new index.
    index_t create_edges(index_t count);

    // Attaches the edge end to the vertex (NO_ID detaches it); the lists around the old and the
    // new vertex follow.
    void set_edge_vertex(const EdgeVertex& edge_vertex, index_t vertex);

    // The edge stays numbered until the next clean but is no longer listed around its vertices.
    void retire_edge(index_t edge);

    // Removes the masked edges, renumbers the others in order; returns old -> new edge indices.
    std::vector<index_t> delete_edges(const std::vector<bool>& to_delete);
    // new[k] = old[permutation[k]].
    void permute_edges(absl::Span<const index_t> permutation);

    // Removes the vertices no edge (live or retired) uses; returns old -> new vertex indices.
    std::vector<index_t> delete_isolated_vertices();

    // Deletes the retired edges, then the isolated vertices.
    std::vector<index_t> clean() override;

protected:
    const char* builder_name() const override;

private:
    void check_edge(const char* operation, index_t edge) const;

    Graph& graph_;
};

}  // namespace zelvar
