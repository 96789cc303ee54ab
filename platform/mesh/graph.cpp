/*
 * Stores a graph's connectivity in two mirrored tables: the two end vertices of each edge, and,
 * for each vertex, the edge ends (edge, end 0 or 1) that touch it. Every mutating method keeps
 * both tables in step. Retiring an edge unlinks it but keeps its slot, and deleting or permuting
 * vertices or edges renumbers the ids held in the other table, after VertexSet has done its own
 * bookkeeping.
 */
#include <zelvar/mesh/graph.h>

#include <algorithm>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>

#include "mesh_arrays.h"

namespace zelvar {
namespace {

// Removes only the first matching entry and ignores an absent one, so callers may unlink ends that
// were never listed.
void remove_edge_end(Graph::EdgesAroundVertex& around, const EdgeVertex& edge_vertex) {
    const auto it = std::find(around.begin(), around.end(), edge_vertex);
    if (it != around.end()) {
        around.erase(it);
    }
}

}  // namespace

Graph::Graph() = default;
Graph::Graph(const Graph& other) = default;
Graph::Graph(Graph&& other) noexcept = default;
Graph& Graph::operator=(const Graph& other) = default;
Graph& Graph::operator=(Graph&& other) noexcept = default;
Graph::~Graph() = default;

void Graph::check_edge_end(const char* where, const EdgeVertex& edge_vertex) const {
    detail::check_index(where, "Edge", edge_vertex.edge_id, nb_edges());
    if (edge_vertex.vertex_id > 1) {
        throw CorvaneException{absl::StrCat("[", where, "] Edge end ",
                                            static_cast<int>(edge_vertex.vertex_id),
                                            " is neither 0 nor 1")};
    }
}

std::optional<index_t> Graph::edge_from_vertices(index_t v0, index_t v1) const {
    for (const EdgeVertex& end : edges_around_vertex(v0)) {
        // 1 - vertex_id selects the other end: entry (edge 7, end 0) in v0's list matches when
        // edge 7's end 1 is v1. Retired edges are not in any list, so they are never returned.
        if (edge_vertices_[end.edge_id][1 - end.vertex_id] == v1) {
            return end.edge_id;
        }
    }
    return std::nullopt;
}

void Graph::create_vertices_impl(index_t count) {
    VertexSet::create_vertices_impl(count);
    edges_around_.resize(nb_vertices());
}

void Graph::delete_vertices_impl(const std::vector<bool>& to_delete,
                                 absl::Span<const index_t> old_to_new) {
    VertexSet::delete_vertices_impl(to_delete, old_to_new);
    for (auto& ends : edge_vertices_) {
        for (index_t& vertex : ends) {
            vertex = detail::remap(vertex, old_to_new);
        }
    }
    // Erased with the same mask as the vertices, which keeps edges_around_ indexed like them.
    detail::erase_masked(edges_around_, to_delete);
}

void Graph::permute_vertices_impl(absl::Span<const index_t> permutation,
                                  absl::Span<const index_t> old_to_new) {
    VertexSet::permute_vertices_impl(permutation, old_to_new);
    for (auto& ends : edge_vertices_) {
        for (index_t& vertex : ends) {
            vertex = detail::remap(vertex, old_to_new);
        }
    }
    detail::permute(edges_around_, permutation);
}

index_t Graph::create_edges_impl(index_t count) {
    const index_t first = nb_edges();
    edge_vertices_.resize(first + count, {NO_ID, NO_ID});
    edge_retired_.resize(first + count, false);
    edge_attributes_.resize(first + count);
    return first;
}

void Graph::set_edge_vertex_impl(const EdgeVertex& edge_vertex, index_t vertex) {
    index_t& current = edge_vertices_[edge_vertex.edge_id][edge_vertex.vertex_id];
    // Setting the same vertex again returns early, so a vertex list never gets a duplicate entry.
    if (current == vertex) {
        return;
    }
    // A retired edge keeps its vertex ids but has no entries in any vertex list, so only the
    // stored id changes.
    if (!edge_retired_[edge_vertex.edge_id]) {
        if (current != NO_ID) {
            remove_edge_end(edges_around_[current], edge_vertex);
        }
        if (vertex != NO_ID) {
            edges_around_[vertex].push_back(edge_vertex);
        }
    }
    current = vertex;
}

void Graph::retire_edge_impl(index_t edge) {
    if (edge_retired_[edge]) {
        return;
    }
    for (local_index_t end = 0; end < 2; ++end) {
        const index_t vertex = edge_vertices_[edge][end];
        if (vertex != NO_ID) {
            remove_edge_end(edges_around_[vertex], {edge, end});
        }
    }
    edge_retired_[edge] = true;
}

void Graph::delete_edges_impl(const std::vector<bool>& to_delete,
                              absl::Span<const index_t> old_to_new) {
    // Compacts each vertex list in place: entries whose edge maps to NO_ID are dropped and the
    // rest take their new edge ids. This happens before the edge arrays themselves shrink.
    for (auto& around : edges_around_) {
        auto kept = around.begin();
        for (const EdgeVertex& end : around) {
            const index_t edge = old_to_new[end.edge_id];
            if (edge != NO_ID) {
                *kept++ = EdgeVertex{edge, end.vertex_id};
            }
        }
        around.erase(kept, around.end());
    }
    detail::erase_masked(edge_vertices_, to_delete);
    detail::erase_masked(edge_retired_, to_delete);
    edge_attributes_.delete_elements(to_delete);
}

void Graph::permute_edges_impl(absl::Span<const index_t> permutation,
                               absl::Span<const index_t> old_to_new) {
    for (auto& around : edges_around_) {
        for (EdgeVertex& end : around) {
            end.edge_id = old_to_new[end.edge_id];
        }
    }
    detail::permute(edge_vertices_, permutation);
    detail::permute(edge_retired_, permutation);
    edge_attributes_.permute_elements(permutation);
}

std::vector<bool> Graph::unused_vertices() const {
    // Starts with every vertex marked unused and clears each one named by an edge end; retired
    // edges still count, since their ids stay in edge_vertices_.
    std::vector<bool> unused(nb_vertices(), true);
    for (const auto& ends : edge_vertices_) {
        for (const index_t vertex : ends) {
            if (vertex != NO_ID) {
                unused[vertex] = false;
            }
        }
    }
    return unused;
}

}  // namespace zelvar
