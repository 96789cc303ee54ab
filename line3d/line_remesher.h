#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/fixed_array.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/mesh_component_vertex.h>
#include <zelvar/basic/mesh_element.h>
#include <zelvar/basic/variable_attribute.h>
#include <zelvar/geometry/point.h>
#include <zelvar/mesh/edged_curve.h>
#include <zelvar/mesh/edged_curve_builder.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/remeshing_data.h>

#include "line_common.h"
#include "line_point_budget.h"

namespace zelvar {
namespace detail {

// New points of one background edge, ordered from its vertex 0 to its vertex 1, each with its
// index in the remeshed line.
using RemeshedEdgePoints = std::deque<std::pair<Point<3>, index_t>>;
using RemeshedLineAttribute = VariableAttribute<RemeshedEdgePoints>;
// One output line vertex and the unique vertex it must take (NO_UNIQUE_VERTEX: a new one).
using UniqueVertexEntry = std::pair<MeshComponentVertex, index_t>;
using UniqueVertexEntries = absl::FixedArray<UniqueVertexEntry, 4>;

inline constexpr const char* REMESHED_LINE_ATTRIBUTE = "remeshed_line_attribute";

// The fewest bytes that one more point of a remeshed line takes: its place in `points`, its entry
// in a background edge's list, the output vertex and edge with their attributes, its unique
// vertex entry and unique vertex. Measured at about 220 at the peak of remesh_lines on lines of
// half a million points and more, about halved, so that the memory is really short whenever the
// budget refuses.
inline constexpr std::size_t BYTES_PER_POINT = 110;
// Points are charged this many at a time: one atomic operation per chunk, not per point.
inline constexpr index_t POINT_CHARGE_CHUNK = 4096;
// Past this many charged points a line checks once what the rest of its walk asks for, so that
// a run-away line fails at once under a large budget while short lines ask the size field
// nothing more.
inline constexpr index_t POINTS_BEFORE_ESTIMATE = 16 * POINT_CHARGE_CHUNK;

// Computes the new vertices of one line: walks the line's background copy from one end to the
// other and places a point wherever the size field at the previous point is reached. Used by
// one thread; remeshers of different lines may run at once. Its points are charged to the budget
// given, or without one to a budget of the large-block size for this line alone; the charge is
// given back when the remesher goes, unless kept.
class LineRemesher {
public:
    LineRemesher(RemeshingData<BRep, 3>& data, BRepBuilder& output_builder,
                 const Line<3>& input_line, PointBudget* budget = nullptr);
    LineRemesher(const LineRemesher&) = delete;
    LineRemesher& operator=(const LineRemesher&) = delete;
    ~LineRemesher();

    // Chooses the edge ends where the walk starts and stops.
    void find_ends();
    // Fills `points` and the edge attribute of the background line. A line fails once its
    // points pass the budget, or once the rest of its walk plainly would; a failed line drops
    // what it placed.
    void remesh();
    // The points now live in the output mesh: their charge stays with the budget.
    void keep_charge() { charge_kept_ = true; }

    // One entry per vertex of the output line's mesh, as written from `points`.
    UniqueVertexEntries unique_vertex_entries() const;
    // The output unique vertex of the corner at a line end, or NO_UNIQUE_VERTEX.
    index_t end_unique_vertex(const EdgeVertex& edge_end) const;

private:
    bool place_points_on_edge(const EdgeVertex& entered, const EdgeVertex& far_end);
    void add_point(const Point<3>& point, const EdgeVertex& entered);
    void clear();
    void drop_points() noexcept;
    void give_back_charge() noexcept;
    void remesh_uniformly();
    void charge_points();
    void check_rest_of_walk();
    double points_needed(const Point<3>& a, const Point<3>& b) const;
    CorvaneException too_many_points(double nb_points);

    const Point<3>& position(const EdgeVertex& edge_end) const;
    double size_at(const Point<3>& point) const;
    EdgeVertex next_edge(const EdgeVertex& far_end) const;
    // The edges from `start` to `end`, each with the end it is entered from; throws unless the
    // walk passes every edge of the mesh once.
    std::vector<EdgeVertex> walk_from_start() const;
    std::vector<EdgeVertex> free_ends() const;
    void complete_ends(index_t nb_found);

public:
    RemeshingData<BRep, 3>& data;
    BRepBuilder& output_builder;
    const Line<3>& input_line;
    const Line<3>& background_line;
    const Line<3>& output_line;
    const EdgedCurve<3>& background_mesh;
    std::unique_ptr<EdgedCurveBuilder<3>> output_mesh_builder;
    std::vector<Point<3>> points;
    std::shared_ptr<RemeshedLineAttribute> remeshed_attribute;
    EdgeVertex start;
    EdgeVertex end;
    index_t min_points;

private:
    std::unique_ptr<PointBudget> own_budget_;
    PointBudget& budget_;
    index_t charged_points_{0};
    bool estimated_{false};
    bool charge_kept_{false};
    bool refused_{false};
    // The walk under way and the edge it is on, for the estimate of its rest.
    const std::vector<EdgeVertex>* walk_{nullptr};
    std::size_t walk_position_{0};
};

// The output line copied from the input line.
ComponentDescriptor output_line_component(const RemeshingData<BRep, 3>& data,
                                          const Line<3>& input_line);

// The crossing of the segment with the sphere nearest to the segment's second end;
// std::out_of_range when they do not cross.
Point<3> intersection_closest_to_end(const Point<3>& segment_start, const Point<3>& segment_end,
                                     const Point<3>& centre, double radius);

}  // namespace detail
}  // namespace zelvar
