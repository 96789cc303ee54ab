/*
 * Decides whether a line's mesh closes on itself: at most two edges meet at any vertex, and either
 * no vertex ends the curve, or the two ends share one unique vertex. For example, a chain 0-1-2 is
 * closed when vertices 0 and 2 are bound to the same unique vertex.
 */
#include <zelvar/model/model_base.h>

namespace zelvar {
namespace detail {

template <index_t dim>
bool ModelBase<dim>::is_closed(const Line<dim>& line) const {
    const auto& mesh = line.mesh();
    // Vertices with exactly one edge, in increasing index order; a third one ends the search at
    // once.
    index_t free_ends[2] = {NO_ID, NO_ID};
    index_t nb_free_ends = 0;
    bool has_edge = false;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto nb_around = mesh.edges_around_vertex(v).size();
        if (nb_around == 0) {
            continue;
        }
        has_edge = true;
        if (nb_around > 2) {
            return false;
        }
        if (nb_around == 1) {
            if (nb_free_ends == 2) {
                return false;
            }
            free_ends[nb_free_ends++] = v;
        }
    }
    // An empty mesh, or one with only isolated vertices, is not closed.
    if (!has_edge) {
        return false;
    }
    if (nb_free_ends == 0) {
        return true;
    }
    if (nb_free_ends != 2) {
        return false;
    }
    const auto component = line.component_id();
    const index_t first = this->unique_vertex({component, free_ends[0]});
    // Unbound ends (NO_ID) never count as joined, even though both would read NO_ID.
    return first != NO_ID && first == this->unique_vertex({component, free_ends[1]});
}

template class ModelBase<2>;
template class ModelBase<3>;

}  // namespace detail
}  // namespace zelvar
