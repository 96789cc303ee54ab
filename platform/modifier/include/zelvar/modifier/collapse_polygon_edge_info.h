#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <zelvar/basic/common.h>
#include <zelvar/basic/uuid.h>

namespace zelvar {

// The collapse of one edge of one surface mesh.
struct CollapsedSurfaceEdgeRecord {
    // The surviving surface vertex; the removed one is left isolated until the next clean.
    index_t vertex{NO_ID};
    // The triangles that held the edge, now flat and retired.
    absl::InlinedVector<index_t, 2> retired_polygons;
};

using CollapsedLineVertices = absl::InlinedVector<index_t, 4>;
using CollapsedSurfaceRecords = absl::InlinedVector<CollapsedSurfaceEdgeRecord, 1>;

// What a collapse changed in a BRep.
struct BRepCollapsePolygonEdgeInfo {
    // Per touched line, the line-mesh vertices the collapse touched: first the vertex now at the
    // merged unique vertex, then the far ends of the edges re-attached to it. Always holds the
    // collapsed line.
    absl::flat_hash_map<uuid, CollapsedLineVertices> lines;
    // Per surface that held the edge, one record per collapsed mesh edge.
    absl::flat_hash_map<uuid, CollapsedSurfaceRecords> surfaces;
    // The unique vertex that survived, and the one merged into it (left without vertices).
    index_t unique_vertex{NO_ID};
    index_t removed_unique_vertex{NO_ID};
};

// What a collapse changed in a Section (see BRepCollapsePolygonEdgeInfo).
struct SectionCollapsePolygonEdgeInfo {
    absl::flat_hash_map<uuid, CollapsedLineVertices> lines;
    absl::flat_hash_map<uuid, CollapsedSurfaceRecords> surfaces;
    index_t unique_vertex{NO_ID};
    index_t removed_unique_vertex{NO_ID};
};

}  // namespace zelvar
