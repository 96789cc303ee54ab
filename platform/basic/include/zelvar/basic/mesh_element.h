#pragma once

#include <utility>

#include <zelvar/basic/common.h>

namespace zelvar {

// One end of one edge of a graph: the edge and its local vertex, 0 or 1.
struct EdgeVertex {
    EdgeVertex() = default;
    EdgeVertex(index_t edge, local_index_t vertex) : edge_id(edge), vertex_id(vertex) {}

    // The other end of the same edge.
    EdgeVertex opposite() const { return {edge_id, static_cast<local_index_t>(1 - vertex_id)}; }

    friend bool operator==(const EdgeVertex& a, const EdgeVertex& b) {
        return a.edge_id == b.edge_id && a.vertex_id == b.vertex_id;
    }
    friend bool operator!=(const EdgeVertex& a, const EdgeVertex& b) { return !(a == b); }

    index_t edge_id{NO_ID};
    local_index_t vertex_id{NO_LID};
};

// One vertex of one polygon: the polygon and the vertex's rank in it.
struct PolygonVertex {
    PolygonVertex() = default;
    PolygonVertex(index_t polygon, local_index_t vertex) : polygon_id(polygon), vertex_id(vertex) {}

    friend bool operator==(const PolygonVertex& a, const PolygonVertex& b) {
        return a.polygon_id == b.polygon_id && a.vertex_id == b.vertex_id;
    }
    friend bool operator!=(const PolygonVertex& a, const PolygonVertex& b) { return !(a == b); }

    index_t polygon_id{NO_ID};
    local_index_t vertex_id{NO_LID};
};

// One edge of one polygon: local edge e joins the polygon's vertex e to its vertex e + 1
// (cyclically).
struct PolygonEdge {
    PolygonEdge() = default;
    PolygonEdge(index_t polygon, local_index_t edge) : polygon_id(polygon), edge_id(edge) {}

    friend bool operator==(const PolygonEdge& a, const PolygonEdge& b) {
        return a.polygon_id == b.polygon_id && a.edge_id == b.edge_id;
    }
    friend bool operator!=(const PolygonEdge& a, const PolygonEdge& b) { return !(a == b); }

    index_t polygon_id{NO_ID};
    local_index_t edge_id{NO_LID};
};

}  // namespace zelvar
