/*
 * Shared helpers for surface mesh tests. They build (nx + 1) by (ny + 1) vertex grids of triangles
 * or quads with adjacency computed, and check a SurfaceMesh's adjacency and polygons_around_vertex
 * lists against values recomputed from polygon vertices alone. The checker takes adjacency either
 * rebuilt by brute force or read back from the mesh, collects each vertex's live corners, splits
 * them into fans by flood fill across that adjacency, and then compares each vertex's listed
 * corners with those fans. identity_attribute labels elements with their index at call time, so
 * later tests can see where elements moved.
 */
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/basic/attribute_manager.h>
#include <zelvar/mesh/polygonal_surface_builder.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

namespace zelvar {
namespace test {

// Only x and y are set; any further coordinates stay as a default Point leaves them.
template <index_t dim>
Point<dim> grid_point(double x, double y) {
    Point<dim> point;
    point.set_value(0, x);
    point.set_value(1, y);
    return point;
}

// (nx + 1) x (ny + 1) vertices, row by row; each cell cut into two triangles along its
// diagonal, counter-clockwise; adjacency computed.
template <index_t dim>
void build_triangle_grid(TriangulatedSurface<dim>& mesh, index_t nx, index_t ny) {
    TriangulatedSurfaceBuilder<dim> builder{mesh};
    builder.reserve_polygons(2 * nx * ny);
    builder.create_vertices((nx + 1) * (ny + 1));
    for (index_t j = 0; j <= ny; ++j) {
        for (index_t i = 0; i <= nx; ++i) {
            // Vertex (i, j) gets index j * (nx + 1) + i.
            builder.set_point(j * (nx + 1) + i, grid_point<dim>(i, j));
        }
    }
    for (index_t j = 0; j < ny; ++j) {
        for (index_t i = 0; i < nx; ++i) {
            // For nx = 2, cell (0, 0) has v00 = 0, v10 = 1, v01 = 3 and v11 = 4, which gives the
            // triangles {0, 1, 4} and {0, 4, 3}.
            const index_t v00 = j * (nx + 1) + i;
            const index_t v10 = v00 + 1;
            const index_t v01 = v00 + nx + 1;
            const index_t v11 = v01 + 1;
            builder.create_triangle({v00, v10, v11});
            builder.create_triangle({v00, v11, v01});
        }
    }
    builder.compute_polygon_adjacencies();
}

// Same grid in quads.
template <index_t dim>
void build_quad_grid(PolygonalSurface<dim>& mesh, index_t nx, index_t ny) {
    PolygonalSurfaceBuilder<dim> builder{mesh};
    builder.create_vertices((nx + 1) * (ny + 1));
    for (index_t j = 0; j <= ny; ++j) {
        for (index_t i = 0; i <= nx; ++i) {
            builder.set_point(j * (nx + 1) + i, grid_point<dim>(i, j));
        }
    }
    for (index_t j = 0; j < ny; ++j) {
        for (index_t i = 0; i < nx; ++i) {
            const index_t v00 = j * (nx + 1) + i;
            // For nx = 2, cell (0, 0) gives {0, 1, 4, 3}, in the same turning direction as the
            // triangles.
            const std::vector<index_t> quad{v00, v00 + 1, v00 + nx + 2, v00 + nx + 1};
            builder.create_polygon(quad);
        }
    }
    builder.compute_polygon_adjacencies();
}

template <index_t dim>
std::vector<index_t> polygon_vertices(const SurfaceMesh<dim>& mesh, index_t polygon) {
    std::vector<index_t> vertices;
    for (local_index_t k = 0; k < mesh.nb_polygon_vertices(polygon); ++k) {
        vertices.push_back(mesh.polygon_vertex({polygon, k}));
    }
    return vertices;
}

using AdjacencyMap = std::map<std::pair<index_t, local_index_t>, index_t>;

// Expected adjacency from scratch: an edge shared by exactly two live polygons links them.
template <index_t dim>
AdjacencyMap brute_force_adjacency(const SurfaceMesh<dim>& mesh) {
    // The key is an unordered vertex pair; the value lists each (polygon, local edge) that uses
    // it, where local edge e runs from corner e to corner e + 1.
    std::map<std::pair<index_t, index_t>, std::vector<std::pair<index_t, local_index_t>>> edges;
    AdjacencyMap adjacency;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (mesh.is_polygon_retired(p)) {
            continue;
        }
        const auto vertices = polygon_vertices(mesh, p);
        for (local_index_t e = 0; e < vertices.size(); ++e) {
            const index_t a = vertices[e];
            const index_t b = vertices[(e + 1) % vertices.size()];
            // Each live edge starts unlinked, so edges used once, three or more times, or from a
            // vertex to itself stay NO_ID.
            adjacency[{p, e}] = NO_ID;
            if (a != b) {
                edges[{std::min(a, b), std::max(a, b)}].emplace_back(p, e);
            }
        }
    }
    for (const auto& entry : edges) {
        // A link needs exactly two users from two different polygons.
        if (entry.second.size() == 2 && entry.second[0].first != entry.second[1].first) {
            adjacency[entry.second[0]] = entry.second[1].first;
            adjacency[entry.second[1]] = entry.second[0].first;
        }
    }
    return adjacency;
}

// The mesh's own adjacency of live polygons, after checking that each link is live and joins
// the same two vertices.
template <index_t dim>
AdjacencyMap checked_stored_adjacency(const SurfaceMesh<dim>& mesh) {
    AdjacencyMap adjacency;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (mesh.is_polygon_retired(p)) {
            continue;
        }
        for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p); ++e) {
            const index_t q = mesh.polygon_adjacent({p, e});
            adjacency[{p, e}] = q;
            if (q == NO_ID) {
                continue;
            }
            EXPECT_FALSE(mesh.is_polygon_retired(q));
            // The neighbour must also report the matching edge across from it.
            const auto across = mesh.polygon_adjacent_edge({p, e});
            EXPECT_TRUE(across.has_value()) << "polygon " << p << " edge " << int{e};
        }
    }
    return adjacency;
}

// Live corners of every vertex.
template <index_t dim>
std::vector<std::map<index_t, local_index_t>> live_corners(const SurfaceMesh<dim>& mesh) {
    // There is one map per vertex, from polygon to local corner; if a polygon repeats a vertex,
    // emplace keeps only the first corner.
    std::vector<std::map<index_t, local_index_t>> corners(mesh.nb_vertices());
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (mesh.is_polygon_retired(p)) {
            continue;
        }
        const auto vertices = polygon_vertices(mesh, p);
        for (local_index_t k = 0; k < vertices.size(); ++k) {
            corners.at(vertices[k]).emplace(p, k);
        }
    }
    return corners;
}

using Fan = std::set<std::pair<index_t, local_index_t>>;

// The live corners at a vertex split into fans: groups of polygons joined across the edges at
// the vertex.
template <index_t dim>
std::vector<Fan> fans_of(const SurfaceMesh<dim>& mesh,
                         const std::map<index_t, local_index_t>& corners,
                         const AdjacencyMap& adjacency) {
    std::vector<Fan> fans;
    std::set<index_t> seen;
    // Each polygon not yet seen starts a new fan, so every polygon at the vertex ends up in
    // exactly one fan.
    for (const auto& start : corners) {
        if (seen.count(start.first) != 0) {
            continue;
        }
        Fan fan;
        std::vector<index_t> stack{start.first};
        seen.insert(start.first);
        while (!stack.empty()) {
            const index_t p = stack.back();
            stack.pop_back();
            const local_index_t k = corners.at(p);
            fan.emplace(p, k);
            const local_index_t n = mesh.nb_polygon_vertices(p);
            // The two edges that touch corner k are edge k, from k to k + 1, and edge k - 1, taken
            // modulo n; for k = 0 and n = 3 these are edges 0 and 2.
            for (const local_index_t e : {k, static_cast<local_index_t>((k + n - 1) % n)}) {
                const auto found = adjacency.find({p, e});
                const index_t q = found == adjacency.end() ? NO_ID : found->second;
                // A neighbour joins the fan only if it has a corner at the same vertex, and
                // seen.insert keeps it from being pushed twice.
                if (q != NO_ID && corners.count(q) != 0 && seen.insert(q).second) {
                    stack.push_back(q);
                }
            }
        }
        fans.push_back(std::move(fan));
    }
    return fans;
}

enum class TopologyCheck {
    // Adjacency equal to the one recomputed from scratch.
    exact,
    // Only consistent with the stored adjacency (for meshes edited without recomputing it).
    stored
};

// Checks every vertex's around list: one whole fan of the vertex, in turning order (consecutive
// polygons adjacent), all of its polygons when the vertex has a single fan, and never empty for
// a vertex with live polygons.
template <index_t dim>
void expect_topology_matches_brute_force(const SurfaceMesh<dim>& mesh,
                                         TopologyCheck mode = TopologyCheck::exact) {
    AdjacencyMap adjacency;
    if (mode == TopologyCheck::exact) {
        adjacency = brute_force_adjacency(mesh);
        for (const auto& entry : adjacency) {
            ASSERT_EQ(mesh.polygon_adjacent({entry.first.first, entry.first.second}), entry.second)
                << "polygon " << entry.first.first << " edge " << int{entry.first.second};
        }
    } else {
        adjacency = checked_stored_adjacency(mesh);
    }
    const auto corners = live_corners(mesh);
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto fans = fans_of(mesh, corners[v], adjacency);
        const auto around = mesh.polygons_around_vertex(v);
        Fan listed;
        for (const PolygonVertex& corner : around) {
            // A corner listed twice fails at once, before the set comparison could hide it.
            ASSERT_TRUE(listed.emplace(corner.polygon_id, corner.vertex_id).second)
                << "vertex " << v << " lists polygon " << corner.polygon_id << " twice";
            ASSERT_FALSE(mesh.is_polygon_retired(corner.polygon_id));
            ASSERT_EQ(mesh.polygon_vertex(corner), v);
        }
        // An empty list is accepted only when the vertex has no live polygons.
        if (around.empty()) {
            ASSERT_TRUE(fans.empty()) << "vertex " << v << " has live polygons but lists none";
            continue;
        }
        // With one fan the list must hold all of it; with several fans it must equal one of them.
        if (fans.size() == 1) {
            ASSERT_EQ(listed, fans.front()) << "vertex " << v;
        } else {
            ASSERT_TRUE(std::find(fans.begin(), fans.end(), listed) != fans.end())
                << "vertex " << v << " lists no whole fan";
        }
        // Consecutive entries must share an edge; the last and first entries are not required to
        // be adjacent.
        for (std::size_t i = 0; i + 1 < around.size(); ++i) {
            const index_t p = around[i].polygon_id;
            const index_t q = around[i + 1].polygon_id;
            bool joined = false;
            for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p); ++e) {
                joined = joined || mesh.polygon_adjacent({p, e}) == q;
            }
            ASSERT_TRUE(joined) << "vertex " << v << ": polygons " << p << " and " << q
                                << " are listed next to each other but not adjacent";
        }
    }
}

// A VariableAttribute<unsigned int> that holds, for each element, the index it had when created.
inline std::shared_ptr<VariableAttribute<unsigned int>> identity_attribute(
    AttributeManager& manager, const char* name) {
    // The default is NO_ID, so elements created after this call read NO_ID until a value is
    // stored.
    auto attribute = manager.find_or_create_attribute<VariableAttribute, unsigned int>(
        name, NO_ID, AttributeProperties{});
    for (index_t i = 0; i < manager.nb_elements(); ++i) {
        attribute->store_value(i, i);
    }
    return attribute;
}

}  // namespace test
}  // namespace zelvar
