#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <absl/container/inlined_vector.h>

#include <zelvar/basic/mesh_element.h>
#include <zelvar/basic/variable_attribute.h>
#include <zelvar/geometry/point.h>
#include <zelvar/metric.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/line.h>
#include <zelvar/modifier/brep_geometric_modifier.h>

namespace zelvar {
namespace detail {

// The point divided by its Euclidean length; throws when that length is not above 1e-30.
template <index_t dim>
Point<dim> normalize(const Point<dim>& point);

// Working state of the relaxation of one line: which vertices may move, the queue of vertices
// still to visit, and where a visited vertex is drawn to. The driver (relax_lines) runs the
// queue loop on the public members.
//
// Queue entries are (vertex, stamp). Each enqueue raises the vertex's "vertex stamp", so only
// the newest entry of a vertex is live and older ones are skipped when they reach the front;
// the queue is never searched. Fixed vertices are never queued, and a retired vertex (fixed,
// stamp RETIRED_STAMP) has no live entry left.
//
// "vertex stamp" and "fixed" live in the line mesh's vertex attributes, so the modifier's edits
// carry them along; they are removed by name when the relaxer ends.
template <typename Model, typename Modifier, index_t dim>
class LineRelaxer {
public:
    LineRelaxer(Model& model, const Line<dim>& line, const Metric<dim>* metric);
    virtual ~LineRelaxer();
    LineRelaxer(const LineRelaxer&) = delete;
    LineRelaxer& operator=(const LineRelaxer&) = delete;
    LineRelaxer(LineRelaxer&&) = delete;
    LineRelaxer& operator=(LineRelaxer&&) = delete;

    // Fixes the vertices on corners and queues every other vertex that is not fixed.
    void initialize_queue();
    // Queues the vertex with a raised stamp, unless it is fixed.
    void enqueue(index_t vertex);
    // Queues a vertex that has just moved, then the far ends of the edges listed around it
    // before the move.
    void enqueue_around(const absl::InlinedVector<EdgeVertex, 2>& around, index_t vertex);

    // The point balancing the vertex's distances to its first and last neighbours: on the way
    // from the farther one to the vertex, at the mean distance.
    Point<dim> target_point(index_t vertex) const;
    // Half way to the target point, or nothing when that move is at most 0.05 times the mean
    // distance to the neighbours.
    std::optional<Point<dim>> new_position(index_t vertex) const;

    // Collapses the first incident edge shorter than 0.4 times the wanted length at the vertex
    // onto its far end, unless the modifier would refuse that collapse; both ends are then
    // retired. False when nothing was changed.
    bool try_collapse(index_t vertex);
    // True when a collapse would leave a closed line with fewer than three edges (see
    // is_smallest_closed_line), or, on a line of two edges (by edge_count), when the vertex lies
    // in a surface mesh with fewer than two polygons around it.
    bool is_collapse_blocked(index_t vertex) const;
    // True when the line through the vertex (which has two edges) has no more than three edges
    // by edge_count and its ends meet: a mesh loop, or two free ends on one unique vertex or at
    // one point.
    bool is_smallest_closed_line(index_t vertex) const;
    // True when another vertex of the line on the same unique vertex is free with two edges:
    // moving either one moves the other, and each move would undo the other's for ever.
    bool has_free_partner(index_t vertex, index_t unique_vertex) const;

    Model& model;
    Modifier modifier;
    const Metric<dim>* metric;
    const Line<dim>& line;
    const EdgedCurve<dim>& line_mesh;
    index_t edge_count;
    std::shared_ptr<VariableAttribute<index_t>> stamp_attribute;
    std::shared_ptr<VariableAttribute<bool>> fixed_attribute;
    std::deque<std::pair<index_t, index_t>> queue;
};

extern template Point<3> normalize<3>(const Point<3>& point);
extern template class LineRelaxer<BRep, BRepGeometricModifier, 3>;

}  // namespace detail
}  // namespace zelvar
