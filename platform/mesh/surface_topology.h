#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include <zelvar/mesh/surface_mesh.h>

namespace zelvar {
namespace detail {

// Topology algorithms shared by the two surface kinds. Each mesh provides the storage access
// corner_count, corner, corner_polygon_vertex, vertex_at, set_vertex_at, adjacent_at,
// set_adjacent_at, adjacent_edge_at (NO_LID when the mesh does not know the adjacent polygon's
// edge) and set_adjacent_edge_at, so that the triangle code keeps its fixed-size arithmetic.
struct SurfaceTopology {
    template <typename Mesh>
    static bool is_live(const Mesh& mesh, index_t polygon) {
        return polygon != NO_ID && !mesh.polygon_retired_[polygon];
    }

    template <typename Mesh>
    static local_index_t find_corner(const Mesh& mesh, index_t polygon, index_t vertex) {
        const local_index_t count = mesh.corner_count(polygon);
        for (local_index_t k = 0; k < count; ++k) {
            if (mesh.vertex_at(polygon, k) == vertex) {
                return k;
            }
        }
        return NO_LID;
    }

    static local_index_t next(local_index_t k, local_index_t count) {
        return k + 1 == count ? 0 : static_cast<local_index_t>(k + 1);
    }
    static local_index_t previous(local_index_t k, local_index_t count) {
        return k == 0 ? static_cast<local_index_t>(count - 1) : static_cast<local_index_t>(k - 1);
    }

    // The adjacency filtered for retired polygons.
    template <typename Mesh>
    static index_t live_adjacent(const Mesh& mesh, index_t polygon, local_index_t edge) {
        const index_t adjacent = mesh.adjacent_at(polygon, edge);
        return is_live(mesh, adjacent) ? adjacent : NO_ID;
    }

    // Turns around the vertex from the start corner, leaving each polygon through the edge at the
    // vertex it did not come in by. Appends the polygons met; true when it came back to the start.
    // A bad adjacency can only end the turn early: it takes at most one step per polygon.
    template <typename Mesh, typename Output>
    static bool turn(const Mesh& mesh, index_t vertex, const PolygonVertex& start,
                     local_index_t exit_edge, Output& result) {
        index_t polygon = start.polygon_id;
        local_index_t k = start.vertex_id;
        local_index_t edge = exit_edge;
        const index_t limit = mesh.nb_polygons();
        for (index_t step = 0; step < limit; ++step) {
            const index_t across = live_adjacent(mesh, polygon, edge);
            if (across == NO_ID) {
                return false;
            }
            if (across == start.polygon_id) {
                return true;
            }
            const local_index_t count = mesh.corner_count(polygon);
            const index_t far = edge == k ? mesh.vertex_at(polygon, next(k, count))
                                          : mesh.vertex_at(polygon, previous(k, count));
            const local_index_t k_across = find_corner(mesh, across, vertex);
            if (k_across == NO_LID) {
                return false;
            }
            const local_index_t count_across = mesh.corner_count(across);
            // Entered through the edge at k_across that reaches the far vertex.
            edge = mesh.vertex_at(across, next(k_across, count_across)) == far
                       ? previous(k_across, count_across)
                       : k_across;
            polygon = across;
            k = k_across;
            result.push_back(PolygonVertex{polygon, k});
        }
        return false;
    }

    template <typename Mesh>
    static typename Mesh::PolygonsAroundVertex polygons_around_vertex(const Mesh& mesh,
                                                                      index_t vertex) {
        typename Mesh::PolygonsAroundVertex result;
        const index_t start_corner = mesh.vertex_corners_[vertex];
        if (start_corner == NO_ID) {
            return result;
        }
        const PolygonVertex start = mesh.corner_polygon_vertex(start_corner);
        result.push_back(start);
        if (turn(mesh, vertex, start, start.vertex_id, result)) {
            return result;
        }
        // Open fan: turn the other way, then order the list from one border to the other.
        const auto forward_end = static_cast<std::ptrdiff_t>(result.size());
        turn(mesh, vertex, start, previous(start.vertex_id, mesh.corner_count(start.polygon_id)),
             result);
        std::reverse(result.begin() + forward_end, result.end());
        std::rotate(result.begin(), result.begin() + forward_end, result.end());
        return result;
    }

    template <typename Mesh>
    static std::optional<PolygonEdge> polygon_edge_from_vertices(const Mesh& mesh, index_t v0,
                                                                 index_t v1) {
        for (const PolygonVertex& around : polygons_around_vertex(mesh, v0)) {
            const local_index_t count = mesh.corner_count(around.polygon_id);
            if (mesh.vertex_at(around.polygon_id, next(around.vertex_id, count)) == v1) {
                return PolygonEdge{around.polygon_id, around.vertex_id};
            }
        }
        return std::nullopt;
    }

    // Another live corner of the vertex at (polygon, k). Turns around the vertex both ways
    // through the stored adjacency, retired polygons included (they keep their links), so a
    // vertex whose neighbouring polygons were retired earlier still finds the live ones beyond.
    template <typename Mesh>
    static index_t other_live_corner(const Mesh& mesh, index_t polygon, local_index_t k) {
        const index_t vertex = mesh.vertex_at(polygon, k);
        const index_t limit = mesh.nb_polygons();
        const local_index_t count = mesh.corner_count(polygon);
        for (const local_index_t first_edge : {k, previous(k, count)}) {
            index_t current = polygon;
            local_index_t current_k = k;
            local_index_t edge = first_edge;
            for (index_t step = 0; step < limit; ++step) {
                const index_t across = mesh.adjacent_at(current, edge);
                if (across == NO_ID || across == polygon || across == current) {
                    break;
                }
                const local_index_t k_across = find_corner(mesh, across, vertex);
                if (k_across == NO_LID) {
                    break;
                }
                if (!mesh.polygon_retired_[across]) {
                    return mesh.corner(across, k_across);
                }
                const local_index_t current_count = mesh.corner_count(current);
                const index_t far =
                    edge == current_k ? mesh.vertex_at(current, next(current_k, current_count))
                                      : mesh.vertex_at(current, previous(current_k, current_count));
                const local_index_t count_across = mesh.corner_count(across);
                edge = mesh.vertex_at(across, next(k_across, count_across)) == far
                           ? previous(k_across, count_across)
                           : k_across;
                current = across;
                current_k = k_across;
            }
        }
        return NO_ID;
    }

    // Any live corner of the vertex other than the excluded one: the last resort when the
    // vertex's polygons are not joined to the one it leaves (non-manifold vertices).
    template <typename Mesh>
    static index_t scan_live_corner(const Mesh& mesh, index_t vertex, index_t excluded) {
        for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
            if (mesh.polygon_retired_[polygon]) {
                continue;
            }
            for (local_index_t k = 0; k < mesh.corner_count(polygon); ++k) {
                if (mesh.vertex_at(polygon, k) == vertex && mesh.corner(polygon, k) != excluded) {
                    return mesh.corner(polygon, k);
                }
            }
        }
        return NO_ID;
    }

    // The live corner (polygon, k) gets the vertex.
    template <typename Mesh>
    static void attach_corner(Mesh& mesh, index_t polygon, local_index_t k, bool take_over) {
        const index_t vertex = mesh.vertex_at(polygon, k);
        if (vertex == NO_ID) {
            return;
        }
        ++mesh.vertex_corner_counts_[vertex];
        if (take_over || mesh.vertex_corners_[vertex] == NO_ID) {
            mesh.vertex_corners_[vertex] = mesh.corner(polygon, k);
        }
    }

    // The corner (polygon, k) stops counting for its vertex (it is retired or about to change
    // vertex); the vertex's kept corner moves elsewhere when it was this one.
    template <typename Mesh>
    static void detach_corner(Mesh& mesh, index_t polygon, local_index_t k) {
        const index_t vertex = mesh.vertex_at(polygon, k);
        if (vertex == NO_ID) {
            return;
        }
        const index_t corner = mesh.corner(polygon, k);
        index_t& count = mesh.vertex_corner_counts_[vertex];
        count = count == 0 ? 0 : count - 1;
        if (mesh.vertex_corners_[vertex] != corner) {
            return;
        }
        index_t other = NO_ID;
        if (count > 0) {
            other = other_live_corner(mesh, polygon, k);
            if (other == NO_ID) {
                other = scan_live_corner(mesh, vertex, corner);
            }
        }
        mesh.vertex_corners_[vertex] = other;
    }

    // A new polygon takes over the corners of its vertices: edits create the new polygons and
    // retire the old ones, so the newest polygon is the one most likely to stay.
    template <typename Mesh>
    static void link_new_polygon(Mesh& mesh, index_t polygon) {
        for (local_index_t k = 0; k < mesh.corner_count(polygon); ++k) {
            attach_corner(mesh, polygon, k, true);
        }
    }

    template <typename Mesh>
    static void set_polygon_vertex(Mesh& mesh, const PolygonVertex& polygon_vertex,
                                   index_t vertex) {
        const index_t polygon = polygon_vertex.polygon_id;
        const local_index_t k = polygon_vertex.vertex_id;
        if (mesh.vertex_at(polygon, k) == vertex) {
            return;
        }
        if (mesh.polygon_retired_[polygon]) {
            mesh.set_vertex_at(polygon, k, vertex);
            return;
        }
        detach_corner(mesh, polygon, k);
        mesh.set_vertex_at(polygon, k, vertex);
        attach_corner(mesh, polygon, k, false);
    }

    template <typename Mesh>
    static void retire_polygon(Mesh& mesh, index_t polygon) {
        if (mesh.polygon_retired_[polygon]) {
            return;
        }
        mesh.polygon_retired_[polygon] = true;
        const local_index_t count = mesh.corner_count(polygon);
        for (local_index_t k = 0; k < count; ++k) {
            detach_corner(mesh, polygon, k);
        }
        // The neighbours now see a border; the retired polygon keeps its own links.
        for (local_index_t edge = 0; edge < count; ++edge) {
            const index_t across = mesh.adjacent_at(polygon, edge);
            if (across == NO_ID || across == polygon) {
                continue;
            }
            const local_index_t twin = mesh.adjacent_edge_at(polygon, edge);
            if (twin != NO_LID && mesh.adjacent_at(across, twin) == polygon) {
                mesh.set_adjacent_at(across, twin, NO_ID);
                continue;
            }
            const local_index_t count_across = mesh.corner_count(across);
            for (local_index_t e = 0; e < count_across; ++e) {
                if (mesh.adjacent_at(across, e) == polygon) {
                    mesh.set_adjacent_at(across, e, NO_ID);
                }
            }
        }
    }

    template <typename Mesh>
    static void replace_vertex(Mesh& mesh, index_t old_vertex, index_t new_vertex) {
        const auto around = polygons_around_vertex(mesh, old_vertex);
        if (around.empty()) {
            return;
        }
        for (const PolygonVertex& corner : around) {
            mesh.set_vertex_at(corner.polygon_id, corner.vertex_id, new_vertex);
        }
        const auto moved = static_cast<index_t>(around.size());
        mesh.vertex_corner_counts_[new_vertex] += moved;
        if (mesh.vertex_corners_[new_vertex] == NO_ID) {
            mesh.vertex_corners_[new_vertex] =
                mesh.corner(around[0].polygon_id, around[0].vertex_id);
        }
        // Only a vertex with several fans keeps polygons after its listed fan has moved.
        index_t& count = mesh.vertex_corner_counts_[old_vertex];
        count = count > moved ? count - moved : 0;
        mesh.vertex_corners_[old_vertex] =
            count == 0 ? NO_ID : scan_live_corner(mesh, old_vertex, NO_ID);
    }

    // Gives a corner to every vertex of a live polygon that has none; the counts already hold,
    // so this only guards the bulk renumberings.
    template <typename Mesh>
    static void fill_missing_links(Mesh& mesh) {
        for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
            if (mesh.polygon_retired_[polygon]) {
                continue;
            }
            for (local_index_t k = 0; k < mesh.corner_count(polygon); ++k) {
                const index_t vertex = mesh.vertex_at(polygon, k);
                if (vertex != NO_ID && mesh.vertex_corners_[vertex] == NO_ID) {
                    mesh.vertex_corners_[vertex] = mesh.corner(polygon, k);
                }
            }
        }
    }

    template <typename Mesh>
    static std::vector<bool> unused_vertices(const Mesh& mesh) {
        std::vector<bool> unused(mesh.nb_vertices(), true);
        for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
            const local_index_t count = mesh.corner_count(polygon);
            for (local_index_t k = 0; k < count; ++k) {
                const index_t vertex = mesh.vertex_at(polygon, k);
                if (vertex != NO_ID) {
                    unused[vertex] = false;
                }
            }
        }
        return unused;
    }

    // Pairs the edges shared by exactly two live polygons; every other edge becomes a border.
    // Edges are bucketed by their smaller vertex (counting sort), so the work is linear.
    template <typename Mesh>
    static void compute_adjacencies(Mesh& mesh) {
        struct HalfEdge {
            index_t other;
            index_t polygon;
            local_index_t edge;
        };
        const index_t nb_vertices = mesh.nb_vertices();
        std::vector<index_t> starts(static_cast<std::size_t>(nb_vertices) + 1, 0);
        for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
            for (local_index_t e = 0; e < mesh.corner_count(polygon); ++e) {
                mesh.set_adjacent_at(polygon, e, NO_ID);
            }
        }
        const auto for_each_edge = [&mesh](auto&& action) {
            for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
                if (mesh.polygon_retired_[polygon]) {
                    continue;
                }
                const local_index_t count = mesh.corner_count(polygon);
                for (local_index_t e = 0; e < count; ++e) {
                    const index_t a = mesh.vertex_at(polygon, e);
                    const index_t b = mesh.vertex_at(polygon, next(e, count));
                    if (a != NO_ID && b != NO_ID && a != b) {
                        action(std::min(a, b), std::max(a, b), polygon, e);
                    }
                }
            }
        };
        for_each_edge(
            [&starts](index_t low, index_t, index_t, local_index_t) { ++starts[low + 1]; });
        for (index_t v = 0; v < nb_vertices; ++v) {
            starts[v + 1] += starts[v];
        }
        std::vector<HalfEdge> half_edges(starts[nb_vertices]);
        std::vector<index_t> fill(starts.begin(), starts.end() - 1);
        for_each_edge([&](index_t low, index_t high, index_t polygon, local_index_t e) {
            half_edges[fill[low]++] = HalfEdge{high, polygon, e};
        });
        for (index_t v = 0; v < nb_vertices; ++v) {
            const auto begin = half_edges.begin() + starts[v];
            const auto end = half_edges.begin() + starts[v + 1];
            std::sort(begin, end, [](const HalfEdge& x, const HalfEdge& y) {
                return x.other < y.other || (x.other == y.other && x.polygon < y.polygon);
            });
            for (auto group = begin; group != end;) {
                auto group_end = group + 1;
                while (group_end != end && group_end->other == group->other) {
                    ++group_end;
                }
                if (group_end - group == 2 && group->polygon != (group + 1)->polygon) {
                    const HalfEdge& a = *group;
                    const HalfEdge& b = *(group + 1);
                    mesh.set_adjacent_edge_at(a.polygon, a.edge, b.polygon, b.edge);
                    mesh.set_adjacent_edge_at(b.polygon, b.edge, a.polygon, a.edge);
                }
                group = group_end;
            }
        }
    }
};

}  // namespace detail
}  // namespace zelvar
