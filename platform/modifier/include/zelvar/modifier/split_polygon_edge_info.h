#pragma once

#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <zelvar/basic/common.h>
#include <zelvar/basic/mesh_element.h>
#include <zelvar/basic/uuid.h>

namespace zelvar {

// One side of a split surface edge: the polygon that held the edge on that side and the
// polygons that took its place.
struct SplitPolygonEdgeSide {
    // The split edge as it was in the retired polygon of this side; its polygon is NO_ID when
    // the edge was a border on this side (and `polygons` is then empty).
    PolygonEdge edge;
    // (new polygon, retired polygon) pairs.
    absl::InlinedVector<std::pair<index_t, index_t>, 2> polygons;
};

// The split of one edge of one surface mesh. `first` is the side where the edge runs from the
// vertex at the first end of the requested edge towards the other one, `second` the other side.
struct SplitSurfaceEdgeRecord {
    SplitPolygonEdgeSide first;
    SplitPolygonEdgeSide second;
};

// The split of one edge of one line mesh: `edge` keeps its first vertex and now ends at the new
// vertex; `new_edge` runs from the new vertex to the old second vertex.
struct SplitLineEdgeRecord {
    index_t edge{NO_ID};
    index_t new_edge{NO_ID};
};

using SplitLineRecords = absl::InlinedVector<SplitLineEdgeRecord, 1>;
using SplitSurfaceRecords = absl::InlinedVector<SplitSurfaceEdgeRecord, 1>;
// Most splits touch one surface, or two along a line between them.
using SplitSurfaceOrder = absl::InlinedVector<uuid, 2>;

// What a split changed in a BRep: for every touched line and surface, one record per mesh edge
// that was split (a mesh may hold the edge more than once, e.g. along a seam).
struct BRepSplitPolygonEdgeInfo {
    absl::flat_hash_map<uuid, SplitLineRecords> lines;
    absl::flat_hash_map<uuid, SplitSurfaceRecords> surfaces;
    // The keys of `surfaces`, each once, in the order the split met them: the split surface
    // first, then the others as the first end's unique vertex lists them. Visit the surfaces in
    // this order, not the map's: that one follows the identifiers, which are new in every copy.
    SplitSurfaceOrder surface_order;
    // The new vertex of every touched mesh, one per record, in record order.
    absl::flat_hash_map<uuid, absl::InlinedVector<index_t, 1>> vertices;
    // The unique vertex that all new mesh vertices are bound to; NO_ID when nothing was split.
    index_t unique_vertex{NO_ID};
};

// What a split changed in a Section (see BRepSplitPolygonEdgeInfo).
struct SectionSplitPolygonEdgeInfo {
    absl::flat_hash_map<uuid, SplitLineRecords> lines;
    absl::flat_hash_map<uuid, SplitSurfaceRecords> surfaces;
    SplitSurfaceOrder surface_order;
    index_t unique_vertex{NO_ID};
};

}  // namespace zelvar
