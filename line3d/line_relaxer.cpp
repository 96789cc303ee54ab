/*
 * Implements the relaxation state of one line mesh. The constructor finds or creates two vertex
 * attributes, a stamp and a fixed flag. initialize_queue fixes the vertices on corners and queues
 * the rest. A queue loop then uses new_position to move vertices and try_collapse to remove short
 * edges. Stamps let a vertex be queued again without searching the deque. walk_line and
 * is_smallest_closed_line keep a closed line at three edges or more, and is_collapse_blocked adds
 * a surface check for two-edge lines.
 */
#include "line_relaxer.h"

#include <cmath>

#include <zelvar/geometry/distance.h>
#include <zelvar/model/surface.h>

#include "line_common.h"

namespace zelvar {
namespace detail {
namespace {

// An attribute already present under either name is found rather than created, so its stored
// values become the starting stamps and flags.
constexpr const char* STAMP_ATTRIBUTE = "vertex stamp";
constexpr const char* FIXED_ATTRIBUTE = "fixed";

// The far end of the edge whose end (edge, k) is given.
index_t far_vertex(const Graph& mesh, const EdgeVertex& end) {
    // Swaps the local index 0 and 1 within the same edge.
    return mesh.edge_vertex(
        EdgeVertex{end.edge_id, end.vertex_id == 0 ? local_index_t{1} : local_index_t{0}});
}

// A closed line keeps at least this many edges.
constexpr index_t MIN_CLOSED_LINE_EDGES = 3;

// Where a walk along a line mesh stopped.
struct LineWalk {
    enum class Stop { free_end, back_at_start, elsewhere };
    Stop stop{Stop::elsewhere};
    // The defaults (elsewhere, NO_ID, 0) are what walk_line returns when it gives up.
    index_t vertex{NO_ID};
    index_t nb_edges{0};
};

// Walks from the vertex at `leaving` through vertices of two edges, at most `max_edges` edges:
// stops at a free end, back at the start (a loop), or elsewhere (a branch, or too long).
LineWalk walk_line(const Graph& mesh, EdgeVertex leaving, index_t max_edges) {
    const index_t start = mesh.edge_vertex(leaving);
    // The bound keeps the walk finite on any mesh: with max_edges 3, a three-edge loop returns
    // back_at_start at nb_edges 3, while a longer chain returns elsewhere.
    for (index_t nb_edges = 1; nb_edges <= max_edges; ++nb_edges) {
        const index_t reached = far_vertex(mesh, leaving);
        if (reached == start) {
            return {LineWalk::Stop::back_at_start, reached, nb_edges};
        }
        const auto& around = mesh.edges_around_vertex(reached);
        if (around.size() == 1) {
            return {LineWalk::Stop::free_end, reached, nb_edges};
        }
        // Zero edges or more than two (a branch) end the walk as elsewhere.
        if (around.size() != 2) {
            break;
        }
        // around holds (edge, local index of reached), which is exactly the leaving end for the
        // next step; the edge just used is skipped.
        leaving = around[0].edge_id == leaving.edge_id ? around[1] : around[0];
    }
    return {};
}

}  // namespace

template <index_t dim>
Point<dim> normalize(const Point<dim>& point) {
    double sum = 0.0;
    for (index_t i = 0; i < dim; ++i) {
        const double value = point.value(static_cast<local_index_t>(i));
        sum += value * value;
    }
    return point / std::sqrt(sum);
}

// edge_count is read once from nb_edges() and afterwards kept only by try_collapse's decrements.
template <typename Model, typename Modifier, index_t dim>
LineRelaxer<Model, Modifier, dim>::LineRelaxer(Model& model, const Line<dim>& line,
                                               const Metric<dim>* metric)
    : model(model),
      modifier(model),
      metric(metric),
      line(line),
      line_mesh(line.mesh()),
      edge_count(line_mesh.nb_edges()),
      stamp_attribute(line_mesh.vertex_attribute_manager()
                          .template find_or_create_attribute<VariableAttribute, index_t>(
                              STAMP_ATTRIBUTE, 0U, AttributeProperties{true, false})),
      fixed_attribute(line_mesh.vertex_attribute_manager()
                          .template find_or_create_attribute<VariableAttribute, bool>(
                              FIXED_ATTRIBUTE, false, AttributeProperties{true, false})) {}

template <typename Model, typename Modifier, index_t dim>
LineRelaxer<Model, Modifier, dim>::~LineRelaxer() {
    // By name: attributes the host had put there go too.
    AttributeManager& manager = line_mesh.vertex_attribute_manager();
    manager.delete_attribute(STAMP_ATTRIBUTE);
    manager.delete_attribute(FIXED_ATTRIBUTE);
}

template <typename Model, typename Modifier, index_t dim>
void LineRelaxer<Model, Modifier, dim>::initialize_queue() {
    const index_t nb_vertices = line_mesh.nb_vertices();
    const ComponentDescriptor component = line_component(line);
    const ComponentType corner_type{"Corner"};
    for (index_t v = 0; v < nb_vertices; ++v) {
        const index_t unique_vertex = model.unique_vertex(MeshComponentVertex{component, v});
        // A line vertex sharing its unique vertex with any corner vertex never moves or gets
        // queued.
        if (model.has_mesh_component_vertices(unique_vertex, corner_type)) {
            fixed_attribute->store_value(v, true);
        } else {
            enqueue(v);
        }
    }
}

template <typename Model, typename Modifier, index_t dim>
void LineRelaxer<Model, Modifier, dim>::enqueue(index_t vertex) {
    if (fixed_attribute->value_at(vertex)) {
        return;
    }
    // Unsigned arithmetic: the stamp wraps from 0xFFFFFFFF to 0.
    const index_t stamp = stamp_attribute->value_at(vertex) + 1U;
    stamp_attribute->store_value(vertex, stamp);
    queue.emplace_back(vertex, stamp);
}

template <typename Model, typename Modifier, index_t dim>
void LineRelaxer<Model, Modifier, dim>::enqueue_around(
    const absl::InlinedVector<EdgeVertex, 2>& around, index_t vertex) {
    // around is the list from before the move, so the old neighbours are re-queued, each with a
    // fresh stamp.
    enqueue(vertex);
    for (const EdgeVertex& end : around) {
        enqueue(far_vertex(line_mesh, end));
    }
}

template <typename Model, typename Modifier, index_t dim>
Point<dim> LineRelaxer<Model, Modifier, dim>::target_point(index_t vertex) const {
    // With a single incident edge, first and last are the same neighbour, d0 equals mean, and the
    // result is the vertex's own position along that edge; at() throws for a vertex with no edge.
    const auto& around = line_mesh.edges_around_vertex(vertex);
    const Point<dim>& point = line_mesh.point(vertex);
    const Point<dim>& first = line_mesh.point(far_vertex(line_mesh, around.at(0)));
    const double d0 = point_point_distance<dim>(first, point);
    const Point<dim>& last = line_mesh.point(far_vertex(line_mesh, around.at(around.size() - 1)));
    const double d1 = point_point_distance<dim>(last, point);
    const double mean = (d0 + d1) * 0.5;
    // On a straight line with first at 0, the vertex at 3 and last at 4, d0 = 3, d1 = 1 and mean =
    // 2, so the target is at 2, equalising both gaps.
    if (d0 > mean) {
        return first + mean * normalize(point - first);
    }
    return last + mean * normalize(point - last);
}

template <typename Model, typename Modifier, index_t dim>
std::optional<Point<dim>> LineRelaxer<Model, Modifier, dim>::new_position(index_t vertex) const {
    const Point<dim>& point = line_mesh.point(vertex);
    const Point<dim> target = target_point(vertex);
    const Point<dim> middle = (point + target) / 2.0;
    double summed = 0.0;
    for (const EdgeVertex& end : line_mesh.edges_around_vertex(vertex)) {
        summed += point_point_distance<dim>(line_mesh.point(far_vertex(line_mesh, end)), point);
    }
    // summed * 0.5 is the mean distance to the neighbours: with neighbours at distance 2, the
    // half-way move must exceed 0.1 to be returned, which lets the queue settle.
    if (point_point_distance<dim>(point, middle) / (summed * 0.5) > 0.05) {
        return middle;
    }
    return std::nullopt;
}

template <typename Model, typename Modifier, index_t dim>
bool LineRelaxer<Model, Modifier, dim>::try_collapse(index_t vertex) {
    if (is_collapse_blocked(vertex)) {
        return false;
    }
    // metric is dereferenced here, so this method needs a relaxer built with a non-null size
    // field.
    const double threshold = metric->target_length(line_mesh.point(vertex)) * 0.4;
    std::optional<EdgeVertex> taken;
    for (const EdgeVertex& end : line_mesh.edges_around_vertex(vertex)) {
        // Written so that a NaN length or wanted length counts as short.
        if (!(line_mesh.edge_length(end.edge_id) >= threshold)) {
            taken = end;
            break;
        }
    }
    if (!taken) {
        return false;
    }
    const index_t far = far_vertex(line_mesh, *taken);
    // A copy: the collapse rewrites the mesh's points.
    const Point<dim> target = line_mesh.point(far);
    // A collapse the modifier refuses (one turning a surface over, say) is blocked too.
    const auto info = modifier.try_collapse_edge(line, taken->edge_id, target);
    if (!info) {
        return false;
    }
    --edge_count;
    const auto retire = [this](index_t v) {
        fixed_attribute->store_value(v, true);
        stamp_attribute->store_value(v, RETIRED_STAMP);
    };
    // The fixed flag of far is read before far is retired below, so this loop must run first.
    // After a collapse onto a fixed vertex, the touched vertices are retired instead of queued.
    for (const index_t touched : info->lines.at(line.id())) {
        if (fixed_attribute->value_at(far)) {
            retire(touched);
        } else {
            enqueue(touched);
        }
    }
    // Retired vertices are fixed, so enqueue will never queue them again.
    retire(vertex);
    retire(far);
    return true;
}

template <typename Model, typename Modifier, index_t dim>
bool LineRelaxer<Model, Modifier, dim>::is_collapse_blocked(index_t vertex) const {
    if (is_smallest_closed_line(vertex)) {
        return true;
    }
    // Only a line already down to two edges gets the surface check below.
    if (edge_count != 2) {
        return false;
    }
    const index_t unique_vertex =
        model.unique_vertex(MeshComponentVertex{line_component(line), vertex});
    for (const MeshComponentVertex& surface_vertex :
         model.mesh_component_vertices(unique_vertex, Surface<dim>::component_type_static())) {
        const SurfaceMesh<dim>& mesh = model.surface(surface_vertex.component.id).mesh();
        // A single surface vertex with fewer than two polygons around it is enough to block the
        // collapse.
        if (mesh.polygons_around_vertex(surface_vertex.vertex).size() < 2) {
            return true;
        }
    }
    return false;
}

template <typename Model, typename Modifier, index_t dim>
bool LineRelaxer<Model, Modifier, dim>::is_smallest_closed_line(index_t vertex) const {
    // The walks run only when edge_count is at most three, so they never follow more than three
    // edges.
    if (edge_count > MIN_CLOSED_LINE_EDGES) {
        return false;
    }
    const auto& around = line_mesh.edges_around_vertex(vertex);
    if (around.size() != 2) {
        return false;
    }
    const LineWalk forward = walk_line(line_mesh, around[0], edge_count);
    if (forward.stop == LineWalk::Stop::back_at_start) {
        return true;
    }
    if (forward.stop != LineWalk::Stop::free_end) {
        return false;
    }
    // The backward walk may take only the edges the forward one left: with edge_count 3 and a free
    // end reached after 2 edges, at most 1 more.
    const LineWalk backward = walk_line(line_mesh, around[1], edge_count - forward.nb_edges);
    if (backward.stop != LineWalk::Stop::free_end) {
        return false;
    }
    const ComponentDescriptor component = line_component(line);
    const index_t first = model.unique_vertex(MeshComponentVertex{component, forward.vertex});
    const index_t last = model.unique_vertex(MeshComponentVertex{component, backward.vertex});
    // first != NO_ID keeps two unbound ends from matching through NO_ID == NO_ID; equal end points
    // also count as closed.
    return (first != NO_ID && first == last) ||
           line_mesh.point(forward.vertex) == line_mesh.point(backward.vertex);
}

template <typename Model, typename Modifier, index_t dim>
bool LineRelaxer<Model, Modifier, dim>::has_free_partner(index_t vertex,
                                                         index_t unique_vertex) const {
    // Most unique vertices hold one component vertex: nothing to look through.
    if (model.nb_mesh_component_vertices(unique_vertex) < 2) {
        return false;
    }
    bool found = false;
    // Once found is true, the short-circuit skips the checks on the remaining vertices.
    model.for_each_mesh_component_vertex(unique_vertex, line.id(), [&](index_t other) {
        found = found || (other != vertex && !fixed_attribute->value_at(other) &&
                          line_mesh.edges_around_vertex(other).size() == 2);
    });
    return found;
}

template Point<3> normalize<3>(const Point<3>& point);
// The instantiations the header's extern template declarations refer to, for three-dimensional
// BRep lines.
template class LineRelaxer<BRep, BRepGeometricModifier, 3>;

}  // namespace detail
}  // namespace zelvar
