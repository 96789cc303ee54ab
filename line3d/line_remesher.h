#pragma once

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <absl/container/fixed_array.h>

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

// Computes the new vertices of one line: walks the line's background copy from one end to the
// other and places a point wherever the size field at the previous point is reached. Used by
// one thread; remeshers of different lines may run at once.
class LineRemesher {
public:
    LineRemesher(RemeshingData<BRep, 3>& data, BRepBuilder& output_builder,
                 const Line<3>& input_line);
    LineRemesher(const LineRemesher&) = delete;
    LineRemesher& operator=(const LineRemesher&) = delete;
    ~LineRemesher();

    // Chooses the edge ends where the walk starts and stops.
    void find_ends();
    // Fills `points` and the edge attribute of the background line.
    void remesh();

    // One entry per vertex of the output line's mesh, as written from `points`.
    UniqueVertexEntries unique_vertex_entries() const;
    // The output unique vertex of the corner at a line end, or NO_UNIQUE_VERTEX.
    index_t end_unique_vertex(const EdgeVertex& edge_end) const;

private:
    bool place_points_on_edge(const EdgeVertex& entered, const EdgeVertex& far_end);
    void add_point(const Point<3>& point, const EdgeVertex& entered);
    void clear();
    void remesh_uniformly();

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
