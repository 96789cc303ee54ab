/*
 * Drives random sequences of edits through a TriangulatedSurfaceBuilder and checks the surface
 * after every one. SurfaceEditor owns the mesh, a builder bound to it, and shadow vectors that
 * hold the creation id and point of each current vertex and the creation id of each polygon. Every
 * edit that creates, permutes or removes elements updates the shadows the same way the builder
 * should move the elements. check() can then compare the shadows with the "id" attributes and
 * points stored in the mesh, and the mesh topology with a brute-force recomputation. A second test
 * makes non-manifold edits and checks that around lists stay consistent with the stored adjacency.
 */
#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

#include "mesh_test_support.h"

namespace zelvar {
namespace {

// Random edits of a triangulated grid, checked after every step against a recomputation from
// scratch, with a shadow of what every vertex and polygon was created as to check that points
// and attributes of both kinds follow their elements.
template <index_t dim>
class SurfaceEditor {
public:
    // Starts from a 6 by 5 triangle grid whose "id" attributes begin equal to each element's
    // index, as check() requires, so the shadows start as identity sequences. The counters
    // continue from the current element counts to number created elements.
    explicit SurfaceEditor(unsigned seed) : random_(seed) {
        test::build_triangle_grid(mesh_, 6, 5);
        vertex_ids_ = test::identity_attribute(mesh_.vertex_attribute_manager(), "id");
        polygon_ids_ = test::identity_attribute(mesh_.polygon_attribute_manager(), "id");
        for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
            vertex_origin_.push_back(v);
            points_.push_back(mesh_.point(v));
        }
        for (index_t p = 0; p < mesh_.nb_polygons(); ++p) {
            polygon_origin_.push_back(p);
        }
        next_vertex_ = mesh_.nb_vertices();
        next_polygon_ = mesh_.nb_polygons();
    }

    // Splits an edge the way the geometric modifier does: new triangles on both sides, outer
    // neighbours re-linked, old triangles retired (before or after the creation).
    void split_edge(const PolygonEdge& edge, bool retire_first) {
        // Edge edge_id runs from corner edge_id to the next corner, so v0 to v1 is the split edge
        // and v2 is the apex opposite it; for edge 2 of (p, q, r), v0 = r, v1 = p and v2 = q.
        const index_t t = edge.polygon_id;
        const auto tv = mesh_.triangle_vertices(t);
        const index_t v0 = tv[edge.edge_id];
        const index_t v1 = tv[(edge.edge_id + 1) % 3];
        const index_t v2 = tv[(edge.edge_id + 2) % 3];
        // Returns the neighbour edge across the undirected edge a-b of polygon. It gives an empty
        // optional for a border edge, and also for an edge the polygon lacks, after recording a
        // failure.
        const auto outer = [this](index_t polygon, index_t a, index_t b) {
            for (local_index_t e = 0; e < 3; ++e) {
                const index_t x = mesh_.polygon_edge_vertex({polygon, e}, 0);
                const index_t y = mesh_.polygon_edge_vertex({polygon, e}, 1);
                if ((x == a && y == b) || (x == b && y == a)) {
                    return mesh_.polygon_adjacent_edge({polygon, e});
                }
            }
            ADD_FAILURE() << "no edge " << a << "-" << b << " in polygon " << polygon;
            return std::optional<PolygonEdge>{};
        };
        // The outer links and the opposite triangle are read before any retirement, because
        // retiring t clears its neighbours' links back to it.
        const auto outer_12 = outer(t, v1, v2);
        const auto outer_20 = outer(t, v2, v0);
        const auto opposite = mesh_.polygon_adjacent_edge(edge);
        index_t w = NO_ID;
        std::optional<PolygonEdge> outer_0w;
        std::optional<PolygonEdge> outer_w1;
        // w is the apex of the triangle across v0-v1, taken as its vertex that is neither end of
        // the edge.
        if (opposite) {
            for (const index_t x : mesh_.triangle_vertices(opposite->polygon_id)) {
                if (x != v0 && x != v1) {
                    w = x;
                }
            }
            outer_0w = outer(opposite->polygon_id, v0, w);
            outer_w1 = outer(opposite->polygon_id, w, v1);
        }
        // Runs either before or after the new triangles are created, so both orders of builder
        // calls are exercised.
        const auto retire = [&] {
            builder_.retire_polygon(t);
            if (opposite) {
                builder_.retire_polygon(opposite->polygon_id);
            }
        };
        if (retire_first) {
            retire();
        }
        // The midpoint goes through create_point so that the shadows also get its id and point.
        const index_t m = create_point((mesh_.point(v0) + mesh_.point(v1)) * 0.5);
        // a = (v0, m, v2) and b = (m, v1, v2) keep the old orientation. a's edge 1 (m to v2) and
        // b's edge 2 (v2 to m) form the shared interior edge. a's edge 2 (v2-v0) and b's edge 1
        // (v1-v2) take over the old outer links.
        const index_t a = create_triangle({v0, m, v2});
        const index_t b = create_triangle({m, v1, v2});
        // Writes both directions of an outer link and does nothing for a border edge.
        const auto link = [this](const std::optional<PolygonEdge>& outside, index_t polygon,
                                 local_index_t e) {
            if (outside) {
                builder_.set_polygon_adjacent({polygon, e}, outside->polygon_id);
                builder_.set_polygon_adjacent(*outside, polygon);
            }
        };
        builder_.set_polygon_adjacent({a, 1}, b);
        builder_.set_polygon_adjacent({b, 2}, a);
        link(outer_20, a, 2);
        link(outer_12, b, 1);
        if (opposite) {
            // On the far side, c = (v1, m, w) and d = (m, v0, w). a and d share m-v0 through edge
            // 0 of each, and b and c share m-v1 the same way. c's edge 1 and d's edge 2 share m-w.
            // c's edge 2 (w-v1) and d's edge 1 (v0-w) inherit the opposite triangle's outer links.
            const index_t c = create_triangle({v1, m, w});
            const index_t d = create_triangle({m, v0, w});
            builder_.set_polygon_adjacent({a, 0}, d);
            builder_.set_polygon_adjacent({d, 0}, a);
            builder_.set_polygon_adjacent({b, 0}, c);
            builder_.set_polygon_adjacent({c, 0}, b);
            builder_.set_polygon_adjacent({c, 1}, d);
            builder_.set_polygon_adjacent({d, 2}, c);
            link(outer_w1, c, 2);
            link(outer_0w, d, 1);
        }
        if (!retire_first) {
            retire();
        }
    }

    // Each step draws an operation from 0 to 9, applies it, then checks the whole mesh, and ends
    // the test at the first fatal failure with the step and operation in the message. Operations 0
    // to 2 split an edge, so splits take three steps in ten, with retirement first only for
    // operation 0.
    void run(int steps) {
        std::uniform_int_distribution<int> operation{0, 9};
        for (int step = 0; step < steps; ++step) {
            const int op = operation(random_);
            // Drawn on every step, even for operations that ignore it. It is empty when there are
            // no polygons or when 20 draws all hit retired ones.
            const std::optional<index_t> polygon = random_live_polygon();
            switch (op) {
                case 0:
                case 1:
                case 2:
                    if (polygon) {
                        split_edge({*polygon, static_cast<local_index_t>(random_() % 3)}, op == 0);
                    }
                    break;
                case 3:
                    if (polygon) {
                        builder_.retire_polygon(*polygon);
                    }
                    break;
                case 4: {
                    // Gives a vertex's polygons a fresh vertex at the same place.
                    const index_t v = random_index(mesh_.nb_vertices());
                    // The fresh vertex gets its own creation id and shadow entries. v keeps its
                    // point and its shadow entries until clean or operation 9 removes it.
                    const index_t fresh = create_point(mesh_.point(v));
                    builder_.replace_vertex(v, fresh);
                    break;
                }
                case 5: {
                    const auto permutation = random_permutation(mesh_.nb_polygons());
                    builder_.permute_polygons(permutation);
                    // permute() gives new index i the element that was at permutation[i], so {2,
                    // 0, 1} makes the old third element the new first; the builder's permutation
                    // must follow the same convention.
                    permute(polygon_origin_, permutation);
                    break;
                }
                case 6: {
                    const auto permutation = random_permutation(mesh_.nb_vertices());
                    builder_.permute_vertices(permutation);
                    permute(vertex_origin_, permutation);
                    permute(points_, permutation);
                    break;
                }
                case 7: {
                    // Each polygon is deleted with probability 1/20. delete_polygons returns the
                    // old-to-new mapping, with NO_ID for deleted polygons.
                    std::vector<bool> mask(mesh_.nb_polygons());
                    for (index_t p = 0; p < mesh_.nb_polygons(); ++p) {
                        mask[p] = random_() % 20 == 0;
                    }
                    remap(polygon_origin_, builder_.delete_polygons(mask));
                    break;
                }
                case 8: {
                    // clean returns only the vertex mapping, so the polygon mapping is rebuilt
                    // from the retired flags read before it. That rebuild takes the survivors to
                    // keep their relative order.
                    std::vector<bool> retired(mesh_.nb_polygons());
                    for (index_t p = 0; p < mesh_.nb_polygons(); ++p) {
                        retired[p] = mesh_.is_polygon_retired(p);
                    }
                    const auto vertex_mapping = builder_.clean();
                    remap(polygon_origin_, test_mapping(retired));
                    remap(vertex_origin_, vertex_mapping);
                    remap(points_, vertex_mapping);
                    // After clean, no polygon may stay retired, and every remaining vertex must be
                    // used by some polygon.
                    for (index_t p = 0; p < mesh_.nb_polygons(); ++p) {
                        ASSERT_FALSE(mesh_.is_polygon_retired(p));
                    }
                    for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
                        ASSERT_FALSE(mesh_.polygons_around_vertex(v).empty())
                            << "vertex " << v << " left unused by clean";
                    }
                    break;
                }
                default:
                    if (mesh_.nb_vertices() > 0) {
                        // Deleting an unused vertex is harmless; a used one would leave
                        // NO_ID in polygons, which this test does not exercise.
                        const auto unused = unused_vertices();
                        // Both shadows follow the returned mapping; polygons are untouched because
                        // only unused vertices are deleted.
                        remap_vertices(builder_.delete_vertices(unused));
                    }
                    break;
            }
            ASSERT_NO_FATAL_FAILURE(check()) << "after step " << step << ", operation " << op;
        }
    }

    const TriangulatedSurface<dim>& mesh() const { return mesh_; }

private:
    // Every vertex the editor creates must go through here so that its id attribute, origin shadow
    // and point shadow all get the next creation id; otherwise check() fails on the next step.
    index_t create_point(Point<dim> point) {
        const index_t v = builder_.create_point(point);
        vertex_ids_->store_value(v, next_vertex_);
        vertex_origin_.push_back(next_vertex_++);
        points_.push_back(point);
        return v;
    }
    // The polygon counterpart of create_point: the attribute and the origin shadow get the next
    // creation id.
    index_t create_triangle(const std::array<index_t, 3>& vertices) {
        const index_t p = builder_.create_triangle(vertices);
        polygon_ids_->store_value(p, next_polygon_);
        polygon_origin_.push_back(next_polygon_++);
        return p;
    }
    // Uniform over 0 to size - 1, so callers must pass a nonzero size.
    index_t random_index(index_t size) {
        return std::uniform_int_distribution<index_t>{0, size - 1}(random_);
    }
    std::optional<index_t> random_live_polygon() {
        for (int attempt = 0; attempt < 20 && mesh_.nb_polygons() > 0; ++attempt) {
            const index_t p = random_index(mesh_.nb_polygons());
            if (!mesh_.is_polygon_retired(p)) {
                return p;
            }
        }
        return std::nullopt;
    }
    std::vector<index_t> random_permutation(index_t size) {
        std::vector<index_t> permutation(size);
        std::iota(permutation.begin(), permutation.end(), 0U);
        std::shuffle(permutation.begin(), permutation.end(), random_);
        return permutation;
    }
    // Retired polygons count as users here, since they keep their vertex list until clean.
    std::vector<bool> unused_vertices() const {
        std::vector<bool> unused(mesh_.nb_vertices(), true);
        for (index_t p = 0; p < mesh_.nb_polygons(); ++p) {
            for (const index_t v : mesh_.triangle_vertices(p)) {
                unused[v] = false;
            }
        }
        return unused;
    }
    void remap_vertices(const std::vector<index_t>& mapping) {
        remap(vertex_origin_, mapping);
        remap(points_, mapping);
    }
    // Builds the mapping that compacting away the masked entries would give: kept entries get
    // consecutive new indices and masked ones get NO_ID, so {false, true, false} gives {0, NO_ID,
    // 1}.
    static std::vector<index_t> test_mapping(const std::vector<bool>& mask) {
        std::vector<index_t> mapping(mask.size(), NO_ID);
        index_t next = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            if (!mask[i]) {
                mapping[i] = next++;
            }
        }
        return mapping;
    }
    template <typename T>
    static void remap(std::vector<T>& values, const std::vector<index_t>& mapping) {
        ASSERT_EQ(values.size(), mapping.size());
        std::vector<T> mapped(values.size());
        index_t kept = 0;
        for (std::size_t i = 0; i < mapping.size(); ++i) {
            if (mapping[i] != NO_ID) {
                mapped[mapping[i]] = values[i];
                ++kept;
            }
        }
        mapped.resize(kept);
        values = std::move(mapped);
    }
    template <typename T>
    static void permute(std::vector<T>& values, const std::vector<index_t>& permutation) {
        std::vector<T> permuted;
        for (const index_t old_index : permutation) {
            permuted.push_back(values[old_index]);
        }
        values = std::move(permuted);
    }

    // The counts, attribute sizes, ids and points are compared first. A fatal mismatch returns
    // from check, and run's ASSERT_NO_FATAL_FAILURE then ends the test.
    void check() {
        ASSERT_EQ(mesh_.nb_vertices(), vertex_origin_.size());
        ASSERT_EQ(mesh_.nb_polygons(), polygon_origin_.size());
        ASSERT_EQ(mesh_.vertex_attribute_manager().nb_elements(), mesh_.nb_vertices());
        ASSERT_EQ(mesh_.polygon_attribute_manager().nb_elements(), mesh_.nb_polygons());
        for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
            ASSERT_EQ(vertex_ids_->value_at(v), vertex_origin_[v]) << "vertex " << v;
            ASSERT_EQ(mesh_.point(v), points_[v]) << "vertex " << v;
        }
        for (index_t p = 0; p < mesh_.nb_polygons(); ++p) {
            ASSERT_EQ(polygon_ids_->value_at(p), polygon_origin_[p]) << "polygon " << p;
        }
        test::expect_topology_matches_brute_force(mesh_);
        // The edge lookup finds every live edge from a vertex that lists all its polygons (a
        // vertex whose fan a retirement has split lists only one part).
        const auto corners = test::live_corners(mesh_);
        for (index_t p = 0; p < mesh_.nb_polygons(); ++p) {
            if (mesh_.is_polygon_retired(p)) {
                continue;
            }
            const auto& v = mesh_.triangle_vertices(p);
            for (local_index_t e = 0; e < 3; ++e) {
                const auto found = mesh_.polygon_edge_from_vertices(v[e], v[(e + 1) % 3]);
                if (mesh_.polygons_around_vertex(v[e]).size() != corners[v[e]].size()) {
                    continue;
                }
                ASSERT_TRUE(found.has_value());
                ASSERT_EQ(mesh_.polygon_edge_vertex(*found, 0), v[e]);
                ASSERT_EQ(mesh_.polygon_edge_vertex(*found, 1), v[(e + 1) % 3]);
            }
        }
    }

    // Seeded once per editor, and every random choice in run and the helpers draws from it, so a
    // seed fixes the whole edit sequence.
    std::mt19937 random_;
    TriangulatedSurface<dim> mesh_;
    // Declared after mesh_ so that mesh_ is constructed before the builder binds to it.
    TriangulatedSurfaceBuilder<dim> builder_{mesh_};
    std::shared_ptr<VariableAttribute<unsigned>> vertex_ids_;
    std::shared_ptr<VariableAttribute<unsigned>> polygon_ids_;
    // Creation id of the element now at each index; these vectors are indexed like the mesh and
    // must keep its sizes.
    std::vector<unsigned> vertex_origin_;
    std::vector<unsigned> polygon_origin_;
    std::vector<Point<dim>> points_;
    // Next creation ids, one past every id handed out so far.
    unsigned next_vertex_{0};
    unsigned next_polygon_{0};
};

class SurfaceRandomEdits : public ::testing::TestWithParam<unsigned> {};

// Each seed runs 250 steps in 3D and 150 in 2D. The 2D run adds 100 to its seed so that the two
// dimensions see different edit sequences.
TEST_P(SurfaceRandomEdits, TopologyPointsAndAttributesFollowEveryEdit3D) {
    SurfaceEditor<3> editor{GetParam()};
    editor.run(250);
}

TEST_P(SurfaceRandomEdits, TopologyPointsAndAttributesFollowEveryEdit2D) {
    SurfaceEditor<2> editor{GetParam() + 100};
    editor.run(150);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SurfaceRandomEdits, ::testing::Values(1U, 2U, 3U, 4U));

// Edits that break the manifold structure (polygon vertices moved, fans merged, extra
// triangles on existing edges): around lists must stay consistent with the stored adjacency and
// become exact again after the adjacency is recomputed.
TEST(SurfaceRandomEdits, NonManifoldEditsKeepAroundListsConsistent) {
    for (const unsigned seed : {11U, 12U, 13U}) {
        std::mt19937 random{seed};
        TriangulatedSurface<3> mesh;
        test::build_triangle_grid(mesh, 5, 4);
        TriangulatedSurfaceBuilder<3> builder{mesh};
        const auto pick = [&random](index_t size) {
            return std::uniform_int_distribution<index_t>{0, size - 1}(random);
        };
        for (int step = 0; step < 120; ++step) {
            // p is drawn from all polygons, retired ones included, and retired polygons still
            // report their vertices.
            const index_t p = pick(mesh.nb_polygons());
            const auto v = mesh.triangle_vertices(p);
            switch (random() % 5) {
                case 0: {
                    const index_t target = pick(mesh.nb_vertices());
                    // Only a vertex not already in the triangle is used, so the moved corner never
                    // repeats a vertex of its triangle.
                    if (std::find(v.begin(), v.end(), target) == v.end()) {
                        builder.set_polygon_vertex({p, static_cast<local_index_t>(random() % 3)},
                                                   target);
                    }
                    // The adjacency is stale until recomputed: walks over it must still only
                    // list live corners of the vertex.
                    for (index_t vertex = 0; vertex < mesh.nb_vertices(); ++vertex) {
                        for (const PolygonVertex& corner : mesh.polygons_around_vertex(vertex)) {
                            ASSERT_EQ(mesh.polygon_vertex(corner), vertex);
                            ASSERT_FALSE(mesh.is_polygon_retired(corner.polygon_id));
                        }
                    }
                    builder.compute_polygon_adjacencies();
                    break;
                }
                case 1: {
                    // A third triangle on an existing edge makes it non-manifold.
                    const index_t apex = pick(mesh.nb_vertices());
                    // The apex excludes both ends of the edge, and the reversed order v1, v0
                    // matches the edge's orientation in a neighbour across it.
                    if (apex != v[0] && apex != v[1]) {
                        builder.create_triangle({v[1], v[0], apex});
                    }
                    break;
                }
                case 2:
                    builder.retire_polygon(p);
                    break;
                case 3: {
                    const index_t other = pick(mesh.nb_vertices());
                    // Merging two vertices of one triangle would flatten it.
                    bool shared = false;
                    for (const PolygonVertex& corner : mesh.polygons_around_vertex(v[0])) {
                        const auto w = mesh.triangle_vertices(corner.polygon_id);
                        shared = shared || std::find(w.begin(), w.end(), other) != w.end();
                    }
                    if (!shared) {
                        builder.replace_vertex(v[0], other);
                    }
                    break;
                }
                // Only this case and the end of each seed compare with a full recomputation, after
                // compute_polygon_adjacencies has made the adjacency exact.
                default:
                    builder.retire_polygon(p);
                    builder.compute_polygon_adjacencies();
                    ASSERT_NO_FATAL_FAILURE(test::expect_topology_matches_brute_force(mesh))
                        << "seed " << seed << " step " << step;
                    break;
            }
            // Every step checks the around lists only against the adjacency as stored, which cases
            // 1 and 3 may leave non-manifold or stale.
            ASSERT_NO_FATAL_FAILURE(
                test::expect_topology_matches_brute_force(mesh, test::TopologyCheck::stored))
                << "seed " << seed << " step " << step;
        }
        // Whatever the edits left, a last recomputation and a clean must give exact topology.
        builder.compute_polygon_adjacencies();
        ASSERT_NO_FATAL_FAILURE(test::expect_topology_matches_brute_force(mesh));
        builder.clean();
        ASSERT_NO_FATAL_FAILURE(test::expect_topology_matches_brute_force(mesh));
    }
}

}  // namespace
}  // namespace zelvar
