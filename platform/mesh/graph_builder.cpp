/*
 * Checked edits of a Graph. Each public method validates its edge indices, ends or mask against
 * the graph and reports bad input through fail with the operation name. Only then does it call the
 * graph's matching _impl method, which it can reach as a friend. Vertex checks and vertex deletion
 * come from VertexSetBuilder, which is built on the same graph. clean chains two deletions,
 * retired edges first, so that vertices used only by those edges become unused and are removed as
 * well.
 */
#include <zelvar/mesh/graph_builder.h>

#include <absl/strings/str_cat.h>

#include "mesh_arrays.h"

namespace zelvar {

GraphBuilder::GraphBuilder(Graph& mesh) : VertexSetBuilder(mesh), graph_(mesh) {}

GraphBuilder::~GraphBuilder() = default;

index_t GraphBuilder::create_edge(index_t v0, index_t v1) {
    check_vertex("create_edge", v0);
    check_vertex("create_edge", v1);
    // create_edges guards against overflow, and the new edge's ends start as NO_ID. Both vertices
    // are already checked, so the ends are written straight through the impl.
    const index_t edge = create_edges(1);
    graph_.set_edge_vertex_impl({edge, 0}, v0);
    graph_.set_edge_vertex_impl({edge, 1}, v1);
    return edge;
}

index_t GraphBuilder::create_edges(index_t count) {
    const index_t first = graph_.nb_edges();
    // Written as a subtraction so first + count is never computed. With first = 10, count must be
    // below NO_ID - 10, which keeps the new edge count at most NO_ID - 1.
    if (count >= NO_ID - first) {
        fail("create_edges", absl::StrCat("Cannot add ", count, " edges to ", first));
    }
    return graph_.create_edges_impl(count);
}

void GraphBuilder::set_edge_vertex(const EdgeVertex& edge_vertex, index_t vertex) {
    check_edge("set_edge_vertex", edge_vertex.edge_id);
    // Only ends 0 and 1 exist.
    if (edge_vertex.vertex_id > 1) {
        fail("set_edge_vertex", absl::StrCat("Edge end ", static_cast<int>(edge_vertex.vertex_id),
                                             " is neither 0 nor 1"));
    }
    // NO_ID skips the vertex check so that an end can be detached.
    if (vertex != NO_ID) {
        check_vertex("set_edge_vertex", vertex);
    }
    graph_.set_edge_vertex_impl(edge_vertex, vertex);
}

void GraphBuilder::retire_edge(index_t edge) {
    check_edge("retire_edge", edge);
    graph_.retire_edge_impl(edge);
}

std::vector<index_t> GraphBuilder::delete_edges(const std::vector<bool>& to_delete) {
    check_mask("delete_edges", to_delete, graph_.nb_edges());
    // Kept edges get their new indices in their old order.
    std::vector<index_t> old_to_new = detail::mapping_from_mask(to_delete);
    graph_.delete_edges_impl(to_delete, old_to_new);
    return old_to_new;
}

void GraphBuilder::permute_edges(absl::Span<const index_t> permutation) {
    // Besides validating the permutation, this yields its inverse, which the graph receives
    // alongside it.
    const std::vector<index_t> old_to_new =
        check_permutation("permute_edges", permutation, graph_.nb_edges());
    graph_.permute_edges_impl(permutation, old_to_new);
}

std::vector<index_t> GraphBuilder::delete_isolated_vertices() {
    // unused_vertices counts retired edges as users, so their vertices survive this call unless
    // those edges were deleted first.
    return delete_vertices(graph_.unused_vertices());
}

std::vector<index_t> GraphBuilder::clean() {
    // A deletion mask marking exactly the retired edges; live edges keep their relative order.
    std::vector<bool> retired(graph_.nb_edges());
    for (index_t edge = 0; edge < graph_.nb_edges(); ++edge) {
        retired[edge] = graph_.is_edge_retired(edge);
    }
    delete_edges(retired);
    // Runs after the edge deletion, so vertices that only retired edges used are now unused. Only
    // the vertex mapping is returned.
    return delete_isolated_vertices();
}

const char* GraphBuilder::builder_name() const {
    return "GraphBuilder";
}

void GraphBuilder::check_edge(const char* operation, index_t edge) const {
    if (edge >= graph_.nb_edges()) {
        // NO_ID is printed by name rather than as its number.
        fail(operation, absl::StrCat("Edge ", edge == NO_ID ? "NO_ID" : absl::StrCat(edge),
                                     " is out of range (", graph_.nb_edges(), " edges)"));
    }
}

}  // namespace zelvar
