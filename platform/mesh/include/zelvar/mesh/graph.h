#pragma once

#include <array>
#include <optional>
#include <vector>

#include <absl/container/inlined_vector.h>

#include <zelvar/basic/mesh_element.h>
#include <zelvar/mesh/mesh_index_error.h>
#include <zelvar/mesh/vertex_set.h>

namespace zelvar {

class GraphBuilder;

// Vertices joined by edges. Edge e has two ends, (e, 0) and (e, 1); an end may be NO_ID while a
// builder fills the graph. A retired edge keeps its ends but no longer counts: it is not listed
// around its vertices and disappears at the next clean.
class ZELVAR_MESH_API Graph : public VertexSet {
public:
    using EdgesAroundVertex = absl::InlinedVector<EdgeVertex, 2>;

    Graph();
    Graph(const Graph& other);
    Graph(Graph&& other) noexcept;
    Graph& operator=(const Graph& other);
    Graph& operator=(Graph&& other) noexcept;
    ~Graph() override;

    index_t nb_edges() const { return static_cast<index_t>(edge_vertices_.size()); }

    // The vertex at an edge end (NO_ID when unset).
    index_t edge_vertex(const EdgeVertex& edge_vertex) const {
        check_edge_end("Graph::edge_vertex", edge_vertex);
        return edge_vertices_[edge_vertex.edge_id][edge_vertex.vertex_id];
    }
    const std::array<index_t, 2>& edge_vertices(index_t edge) const {
        detail::check_index("Graph::edge_vertices", "Edge", edge, nb_edges());
        return edge_vertices_[edge];
    }

    // The ends of live edges at the vertex, in the order in which they were attached to it. A
    // vertex inside a chain lists two entries, a free end one.
    const EdgesAroundVertex& edges_around_vertex(index_t vertex) const {
        detail::check_index("Graph::edges_around_vertex", "Vertex", vertex, nb_vertices());
        return edges_around_[vertex];
    }
    // True when no live edge uses the vertex.
    bool is_vertex_isolated(index_t vertex) const { return edges_around_vertex(vertex).empty(); }

    // A live edge joining the two vertices, in either direction (the first one listed around v0).
    std::optional<index_t> edge_from_vertices(index_t v0, index_t v1) const;

    bool is_edge_retired(index_t edge) const {
        detail::check_index("Graph::is_edge_retired", "Edge", edge, nb_edges());
        return edge_retired_[edge];
    }

    AttributeManager& edge_attribute_manager() const { return edge_attributes_; }

protected:
    friend class GraphBuilder;

    void create_vertices_impl(index_t count) override;
    void delete_vertices_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) override;
    void permute_vertices_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) override;

    // New edges have both ends NO_ID; returns the first new index.
    index_t create_edges_impl(index_t count);
    void set_edge_vertex_impl(const EdgeVertex& edge_vertex, index_t vertex);
    void retire_edge_impl(index_t edge);
    void delete_edges_impl(const std::vector<bool>& to_delete,
                           absl::Span<const index_t> old_to_new);
    void permute_edges_impl(absl::Span<const index_t> permutation,
                            absl::Span<const index_t> old_to_new);
    // Vertices that no edge, live or retired, refers to.
    std::vector<bool> unused_vertices() const;

private:
    void check_edge_end(const char* where, const EdgeVertex& edge_vertex) const;

    std::vector<std::array<index_t, 2>> edge_vertices_;
    std::vector<bool> edge_retired_;
    std::vector<EdgesAroundVertex> edges_around_;
    mutable AttributeManager edge_attributes_;
};

}  // namespace zelvar
