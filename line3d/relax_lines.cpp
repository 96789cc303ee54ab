/*
 * Relaxes the inner vertices of every line of a model, one line at a time, with or without a
 * metric. For each line a relaxer fills its queue, then relax_queue drains it. Each entry is
 * dropped, collapsed or moved through the modifier. After a move the vertex's neighbours are
 * queued again. The modifier is cleaned once each line's queue is empty.
 */
#include <zelvar/line3d/relax_lines.h>

#include <zelvar/basic/progress_logger.h>
#include <zelvar/modifier/brep_geometric_modifier.h>

#include "line_common.h"
#include "line_relaxer.h"

namespace zelvar {
namespace {

using Relaxer = detail::LineRelaxer<BRep, BRepGeometricModifier, 3>;

void relax_queue(Relaxer& relaxer) {
    const ComponentDescriptor component = detail::line_component(relaxer.line);
    while (!relaxer.queue.empty()) {
        const auto [vertex, stamp] = relaxer.queue.front();
        relaxer.queue.pop_front();
        // An entry is skipped once the vertex's stamp has changed since the entry was queued.
        if (stamp != relaxer.stamp_attribute->value_at(vertex)) {
            continue;
        }
        if (relaxer.fixed_attribute->value_at(vertex)) {
            continue;
        }
        // Kept for the re-enqueueing: a move does not change the edges.
        const Graph::EdgesAroundVertex around = relaxer.line_mesh.edges_around_vertex(vertex);
        // Only vertices with exactly two edges are moved, so line ends and branch points stay put.
        if (around.size() != 2) {
            continue;
        }
        // Collapses are tried only with a metric; relax_lines(model) only moves vertices.
        if (relaxer.metric != nullptr && relaxer.try_collapse(vertex)) {
            continue;
        }
        // Balancing a closed line of three edges draws it onto a point.
        if (relaxer.is_smallest_closed_line(vertex)) {
            continue;
        }
        const std::optional<Point<3>> position = relaxer.new_position(vertex);
        if (!position) {
            continue;
        }
        const index_t unique_vertex =
            relaxer.model.unique_vertex(MeshComponentVertex{component, vertex});
        if (relaxer.has_free_partner(vertex, unique_vertex)) {
            continue;
        }
        relaxer.modifier.move_point(unique_vertex, *position);
        // The neighbours of a moved vertex are queued again so they can relax toward its new
        // place.
        relaxer.enqueue_around(around, vertex);
    }
}

void relax_all_lines(BRep& model, const Metric<3>* metric) {
    ProgressLogger logger{"Relaxing Lines", model.nb_lines()};
    for (const Line<3>& line : model.lines()) {
        Relaxer relaxer{model, line, metric};
        relaxer.initialize_queue();
        relax_queue(relaxer);
        relaxer.modifier.clean();
        logger.increment();
    }
}

}  // namespace

void relax_lines(BRep& model) {
    relax_all_lines(model, nullptr);
}

void relax_lines(BRep& model, const Metric<3>& metric) {
    relax_all_lines(model, &metric);
}

}  // namespace zelvar
