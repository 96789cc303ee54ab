/*
 * Tests the edge graph behind EdgedCurve: the per-vertex lists of edge ends that the builders keep
 * up to date as ends are set, moved, detached, retired, deleted, permuted and cleaned. Small fixed
 * chains from make_chain check exact list order, lengths, barycenters and edge lookups. A seeded
 * random test applies 1500 edits and, after each one, compares the mesh with a shadow record of
 * every element's creation number; that number is also stored in an "id" attribute and in each
 * point's x coordinate. A table of bad calls checks each exception's message prefix and that the
 * mesh is left unchanged, and a last test checks that clone and copy construction are deep.
 */
#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/attribute.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/mesh/edged_curve_builder.h>

#include "mesh_test_support.h"

namespace zelvar {
namespace {

using Ends = std::vector<std::pair<index_t, int>>;

// Turns an around-vertex list into (edge, local end) pairs sorted ascending, so comparisons ignore
// the order the mesh keeps; the random test needs this because it builds its expected lists by
// scanning edges, not by replaying attach order.
Ends sorted_ends(const Graph::EdgesAroundVertex& around) {
    Ends ends;
    for (const EdgeVertex& end : around) {
        ends.emplace_back(end.edge_id, end.vertex_id);
    }
    std::sort(ends.begin(), ends.end());
    return ends;
}

// Keeps the mesh's own order, so tests comparing with it also check that ends are appended in the
// order they were attached.
Ends listed_ends(const Graph::EdgesAroundVertex& around) {
    Ends ends;
    for (const EdgeVertex& end : around) {
        ends.emplace_back(end.edge_id, end.vertex_id);
    }
    return ends;
}

// Chain 0 - 1 - ... - (n - 1), written as a line's new mesh is: bulk creation, then ends.
EdgedCurve<3> make_chain(index_t nb_vertices) {
    EdgedCurve<3> curve;
    EdgedCurveBuilder<3> builder{curve};
    builder.create_vertices(nb_vertices);
    for (index_t v = 0; v < nb_vertices; ++v) {
        // With x = v * v, edge k runs from k * k to (k + 1) * (k + 1) and has length 2k + 1; for
        // example, edge 2 joins x = 4 and x = 9 and is 5 long. Every edge therefore has a distinct
        // length.
        builder.set_point(v, Point<3>{{v * 1.0 * v, 0.0, 0.0}});
    }
    // Ends are attached edge by edge, end 0 before end 1, so inner vertex k receives (k - 1, 1)
    // before (k, 0), which is the order the first test expects.
    const index_t first = builder.create_edges(nb_vertices - 1);
    for (index_t k = 0; k + 1 < nb_vertices; ++k) {
        builder.set_edge_vertex({first + k, 0}, k);
        builder.set_edge_vertex({first + k, 1}, k + 1);
    }
    return curve;
}

TEST(GraphTest, ChainListsOneEndAtFreeEndsAndTwoInsideInAttachOrder) {
    const EdgedCurve<3> curve = make_chain(5);
    ASSERT_EQ(curve.nb_edges(), 4U);
    // A free end of the chain lists only the single edge end that touches it.
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(0)), (Ends{{0, 0}}));
    for (index_t v = 1; v < 4; ++v) {
        EXPECT_EQ(listed_ends(curve.edges_around_vertex(v)), (Ends{{v - 1, 1}, {v, 0}}));
    }
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(4)), (Ends{{3, 1}}));
    for (index_t e = 0; e < 4; ++e) {
        EXPECT_EQ(curve.edge_vertex({e, 0}), e);
        EXPECT_EQ(curve.edge_vertex({e, 1}), e + 1);
        // Points at x = v * v.
        EXPECT_DOUBLE_EQ(curve.edge_length(e), 2.0 * e + 1.0);
        // The barycenter's x is the mean of the two end x values; for edge 2 that is (4 + 9) / 2 =
        // 6.5.
        EXPECT_DOUBLE_EQ(curve.edge_barycenter(e).value(0), (e * e + (e + 1.0) * (e + 1.0)) / 2);
    }
    // The lookup ignores the order of its two vertices, and vertices that share no edge give
    // nullopt.
    EXPECT_EQ(curve.edge_from_vertices(2, 1), std::optional<index_t>{1});
    EXPECT_EQ(curve.edge_from_vertices(1, 2), std::optional<index_t>{1});
    EXPECT_EQ(curve.edge_from_vertices(0, 2), std::nullopt);
}

TEST(GraphTest, MovingRetiringAndDetachingEdgeEndsUpdateTheLists) {
    EdgedCurve<3> curve = make_chain(4);
    EdgedCurveBuilder<3> builder{curve};
    // The new vertex gets index 4 and no edges, so its list starts empty.
    const index_t extra = builder.create_vertex();

    // Moving end (1, 0) from vertex 1 to the new vertex: 1 keeps only edge 0, extra lists it.
    builder.set_edge_vertex({1, 0}, extra);
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(1)), (Ends{{0, 1}}));
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(extra)), (Ends{{1, 0}}));
    // Moving it back appends it after the entry already there.
    builder.set_edge_vertex({1, 0}, 1);
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(1)), (Ends{{0, 1}, {1, 0}}));
    // Once the end moves back, the extra vertex's list is empty again, which is what makes it
    // isolated.
    EXPECT_TRUE(curve.is_vertex_isolated(extra));

    // A detached end is not listed anywhere.
    builder.set_edge_vertex({2, 1}, NO_ID);
    EXPECT_EQ(curve.edge_vertex({2, 1}), NO_ID);
    // Vertex 3 was touched only by end 1 of edge 2, so detaching that end leaves vertex 3 with an
    // empty list.
    EXPECT_TRUE(curve.edges_around_vertex(3).empty());

    // A retired edge keeps its ends but leaves the lists, also when its ends move later.
    builder.retire_edge(0);
    EXPECT_TRUE(curve.is_edge_retired(0));
    EXPECT_EQ(curve.edge_vertex({0, 1}), 1U);
    EXPECT_TRUE(curve.edges_around_vertex(0).empty());
    // Only end (0, 1) of the retired edge leaves vertex 1's list; end (1, 0) of the live edge
    // stays.
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(1)), (Ends{{1, 0}}));
    builder.set_edge_vertex({0, 0}, extra);
    EXPECT_TRUE(curve.edges_around_vertex(extra).empty());
    // A retired edge still reports its ends through edge_vertex, but edge_from_vertices no longer
    // finds it.
    EXPECT_EQ(curve.edge_from_vertices(0, 1), std::nullopt);

    // Clean removes the retired edge, then the vertices no edge uses: 0 and extra (only the
    // retired edge had them) and 3 (detached).
    const auto old_to_new = builder.clean();
    // There is one entry per old vertex, four from the chain plus extra. Old vertex 1 becomes 0
    // and old vertex 2 becomes 1, while vertices 0, 3 and extra (index 4) are removed.
    EXPECT_EQ(old_to_new, (std::vector<index_t>{NO_ID, 0, 1, NO_ID, NO_ID}));
    EXPECT_EQ(curve.nb_edges(), 2U);
    EXPECT_EQ(curve.nb_vertices(), 2U);
    // Old edge 1 became edge 0, so its end 0 is now listed at the renumbered vertex 0, which was
    // old vertex 1.
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(0)), (Ends{{0, 0}}));
    EXPECT_EQ(listed_ends(curve.edges_around_vertex(1)), (Ends{{0, 1}, {1, 0}}));
    // Cleaning keeps the detached end of old edge 2, now edge 1, at NO_ID.
    EXPECT_EQ(curve.edge_vertex({1, 1}), NO_ID);
    // New vertex 1 is old vertex 2, whose point was x = 4, so points move along with the
    // renumbering.
    EXPECT_DOUBLE_EQ(curve.point(1).value(0), 4.0);
}

// A shadow of what each element was created as, to check that attributes and points follow.
struct GraphShadow {
    // Entry i holds the creation number of the element currently at index i; each deletion and
    // permutation applied to the mesh is applied here too.
    std::vector<unsigned> vertex_origin;
    std::vector<unsigned> edge_origin;
    // The counters only ever grow, so creation numbers stay unique even after elements are
    // deleted.
    unsigned next_vertex_origin{0};
    unsigned next_edge_origin{0};
};

// A fixture run once per seed; it keeps a curve, its builder, "id" attributes on vertices and
// edges, and the shadow in step with each other.
class GraphRandomEdits : public ::testing::TestWithParam<unsigned> {
protected:
    // The creation number is recorded three ways: in the point's x, in the "id" attribute and in
    // the shadow. check() can then tell whether points or attributes fell out of line with the
    // vertex indices.
    void create_vertex() {
        const index_t v = builder_.create_point(Point<3>{{shadow_.next_vertex_origin * 1.0, 0, 0}});
        vertex_ids_->store_value(v, shadow_.next_vertex_origin);
        shadow_.vertex_origin.push_back(shadow_.next_vertex_origin++);
    }
    // Draws uniformly over every current vertex index.
    index_t random_vertex() {
        return std::uniform_int_distribution<index_t>{0, curve_.nb_vertices() - 1}(random_);
    }
    // Draws uniformly over every current edge index, retired edges included.
    index_t random_edge() {
        return std::uniform_int_distribution<index_t>{0, curve_.nb_edges() - 1}(random_);
    }
    // Labels every edge from first up to the current count, so it works after creating one edge or
    // several; it must run before any further edge is created.
    void note_new_edges(index_t first) {
        for (index_t e = first; e < curve_.nb_edges(); ++e) {
            edge_ids_->store_value(e, shadow_.next_edge_origin);
            shadow_.edge_origin.push_back(shadow_.next_edge_origin++);
        }
    }
    // A true entry marks an element for deletion; each entry is drawn independently with the given
    // probability.
    std::vector<bool> random_mask(index_t size, double probability) {
        std::bernoulli_distribution pick{probability};
        std::vector<bool> mask(size);
        for (index_t i = 0; i < size; ++i) {
            mask[i] = pick(random_);
        }
        return mask;
    }
    // Entry i is the old index that moves to position i; apply_permutation reads it the same way.
    std::vector<index_t> random_permutation(index_t size) {
        std::vector<index_t> permutation(size);
        std::iota(permutation.begin(), permutation.end(), 0U);
        std::shuffle(permutation.begin(), permutation.end(), random_);
        return permutation;
    }
    // Builds the old-to-new mapping a deletion is expected to produce: kept elements are numbered
    // in order and deleted ones get NO_ID. For example, the mask {false, true, false} gives {0,
    // NO_ID, 1}.
    static std::vector<index_t> mapping_from_mask(const std::vector<bool>& mask) {
        std::vector<index_t> mapping(mask.size(), NO_ID);
        index_t next = 0;
        for (std::size_t i = 0; i < mask.size(); ++i) {
            if (!mask[i]) {
                mapping[i] = next++;
            }
        }
        return mapping;
    }
    // Moves each kept origin to its new index and then truncates to the number kept. This relies
    // on the new indices forming the compact range 0 to kept - 1.
    static void apply_mapping(std::vector<unsigned>& origins, const std::vector<index_t>& mapping) {
        std::vector<unsigned> mapped(origins.size());
        index_t kept = 0;
        for (std::size_t i = 0; i < mapping.size(); ++i) {
            if (mapping[i] != NO_ID) {
                mapped[mapping[i]] = origins[i];
                ++kept;
            }
        }
        mapped.resize(kept);
        origins = mapped;
    }
    static void apply_permutation(std::vector<unsigned>& origins,
                                  const std::vector<index_t>& permutation) {
        std::vector<unsigned> permuted;
        for (const index_t old_index : permutation) {
            permuted.push_back(origins[old_index]);
        }
        origins = permuted;
    }

    // A fatal assertion here only returns from check(), so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    void check() {
        ASSERT_EQ(curve_.nb_vertices(), shadow_.vertex_origin.size());
        ASSERT_EQ(curve_.nb_edges(), shadow_.edge_origin.size());
        ASSERT_EQ(curve_.vertex_attribute_manager().nb_elements(), curve_.nb_vertices());
        ASSERT_EQ(curve_.edge_attribute_manager().nb_elements(), curve_.nb_edges());
        // The expected list of each vertex is rebuilt from the edges' ends, skipping NO_ID ends
        // and every end of a retired edge.
        std::vector<Ends> expected(curve_.nb_vertices());
        for (index_t e = 0; e < curve_.nb_edges(); ++e) {
            ASSERT_EQ(edge_ids_->value_at(e), shadow_.edge_origin[e]);
            for (local_index_t k = 0; k < 2; ++k) {
                const index_t v = curve_.edge_vertex({e, k});
                ASSERT_TRUE(v == NO_ID || v < curve_.nb_vertices());
                if (v != NO_ID && !curve_.is_edge_retired(e)) {
                    expected[v].emplace_back(e, k);
                }
            }
        }
        for (index_t v = 0; v < curve_.nb_vertices(); ++v) {
            ASSERT_EQ(vertex_ids_->value_at(v), shadow_.vertex_origin[v]);
            // The point's x was set to the creation number, so a mismatch means the points were
            // not permuted or compacted together with the vertices.
            ASSERT_EQ(curve_.point(v).value(0), shadow_.vertex_origin[v]);
            std::sort(expected[v].begin(), expected[v].end());
            ASSERT_EQ(sorted_ends(curve_.edges_around_vertex(v)), expected[v]) << "vertex " << v;
        }
    }

    // Members are initialised in declaration order, so curve_ exists before builder_ and both
    // attributes are bound to it.
    std::mt19937 random_{GetParam()};
    EdgedCurve<3> curve_;
    EdgedCurveBuilder<3> builder_{curve_};
    // The attributes are created on the empty curve with default NO_ID and grow as the curve
    // grows.
    std::shared_ptr<VariableAttribute<unsigned>> vertex_ids_{
        curve_.vertex_attribute_manager().find_or_create_attribute<VariableAttribute, unsigned>(
            "id", NO_ID, {})};
    std::shared_ptr<VariableAttribute<unsigned>> edge_ids_{
        curve_.edge_attribute_manager().find_or_create_attribute<VariableAttribute, unsigned>(
            "id", NO_ID, {})};
    GraphShadow shadow_;
};

TEST_P(GraphRandomEdits, ListsAttributesAndPointsFollowEveryEdit) {
    for (int i = 0; i < 12; ++i) {
        create_vertex();
    }
    std::uniform_int_distribution<int> operation{0, 11};
    for (int step = 0; step < 1500; ++step) {
        // With no edges, operation 1 (edge creation) is forced, because the edge edits below need
        // random_edge to have an edge to pick.
        const int op = curve_.nb_edges() == 0 ? 1 : operation(random_);
        switch (op) {
            case 0:
                create_vertex();
                break;
            case 1:
            case 2: {
                const index_t first = curve_.nb_edges();
                // Both draws may return the same vertex, so loop edges are exercised too; check()
                // then expects both ends in that vertex's list.
                builder_.create_edge(random_vertex(), random_vertex());
                note_new_edges(first);
                break;
            }
            case 3: {
                // Of the three new edges, only end 0 of the first and end 1 of the last are set;
                // the other four ends stay as create_edges left them.
                const index_t first = builder_.create_edges(3);
                note_new_edges(first);
                builder_.set_edge_vertex({first, 0}, random_vertex());
                builder_.set_edge_vertex({first + 2, 1}, random_vertex());
                break;
            }
            case 4:
            case 5:
            case 6: {
                // About one move in ten detaches the end instead of attaching it to a vertex.
                const bool detach = std::bernoulli_distribution{0.1}(random_);
                builder_.set_edge_vertex({random_edge(), static_cast<local_index_t>(random_() % 2)},
                                         detach ? NO_ID : random_vertex());
                break;
            }
            case 7:
                builder_.retire_edge(random_edge());
                break;
            case 8: {
                // About 5% of edges are deleted, and the returned old-to-new mapping updates the
                // shadow.
                const auto mapping = builder_.delete_edges(random_mask(curve_.nb_edges(), 0.05));
                apply_mapping(shadow_.edge_origin, mapping);
                break;
            }
            case 9: {
                const auto permutation = random_permutation(curve_.nb_edges());
                builder_.permute_edges(permutation);
                apply_permutation(shadow_.edge_origin, permutation);
                break;
            }
            case 10: {
                const auto permutation = random_permutation(curve_.nb_vertices());
                builder_.permute_vertices(permutation);
                apply_permutation(shadow_.vertex_origin, permutation);
                break;
            }
            // Operation 11 deletes about 3% of vertices, but only when more than 4 remain.
            default: {
                if (curve_.nb_vertices() > 4) {
                    const auto mapping =
                        builder_.delete_vertices(random_mask(curve_.nb_vertices(), 0.03));
                    apply_mapping(shadow_.vertex_origin, mapping);
                }
                break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(check()) << "after step " << step << " (operation " << op << ")";
        // Cleaning runs after steps 249, 499 and so on, six times in all.
        if (step % 250 == 249) {
            // Clean: the retired edges go, then every vertex that no edge uses.
            std::vector<bool> retired(curve_.nb_edges());
            for (index_t e = 0; e < curve_.nb_edges(); ++e) {
                retired[e] = curve_.is_edge_retired(e);
            }
            // clean() returns only a vertex mapping, so the edge mapping is rebuilt from the
            // retired flags read before cleaning, assuming the kept edges keep their order.
            apply_mapping(shadow_.edge_origin, mapping_from_mask(retired));
            const auto vertex_mapping = builder_.clean();
            apply_mapping(shadow_.vertex_origin, vertex_mapping);
            ASSERT_NO_FATAL_FAILURE(check()) << "after clean at step " << step;
            for (index_t e = 0; e < curve_.nb_edges(); ++e) {
                ASSERT_FALSE(curve_.is_edge_retired(e));
            }
            // After cleaning, every remaining vertex must be used by at least one edge end.
            std::vector<bool> used(curve_.nb_vertices(), false);
            for (index_t e = 0; e < curve_.nb_edges(); ++e) {
                for (local_index_t k = 0; k < 2; ++k) {
                    if (curve_.edge_vertex({e, k}) != NO_ID) {
                        used[curve_.edge_vertex({e, k})] = true;
                    }
                }
            }
            ASSERT_EQ(std::count(used.begin(), used.end(), false), 0);
            // Vertices are refilled to 12 so that later random draws have room to work with.
            while (curve_.nb_vertices() < 12) {
                create_vertex();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GraphRandomEdits, ::testing::Values(1U, 2U, 3U));

// prefix is the text the exception message must start with; action receives the curve and its
// builder so it can call either.
struct GraphErrorCase {
    const char* prefix;
    std::function<void(EdgedCurve<3>&, EdgedCurveBuilder<3>&)> action;
};

// Each case runs on a fresh four-vertex, three-edge chain, so one case's partial effects cannot
// leak into the next.
TEST(GraphTest, BadIndicesThrowNamedErrorsAndLeaveTheMeshUnchanged) {
    const std::vector<GraphErrorCase> cases{
        {"[EdgedCurveBuilder::create_edge] ", [](auto&, auto& b) { b.create_edge(0, 4); }},
        {"[EdgedCurveBuilder::create_edge] ", [](auto&, auto& b) { b.create_edge(NO_ID, 0); }},
        {"[EdgedCurveBuilder::set_edge_vertex] ",
         [](auto&, auto& b) {
             // Edge 3 does not exist in a three-edge chain.
             b.set_edge_vertex({3, 0}, 0);
         }},
        {"[EdgedCurveBuilder::set_edge_vertex] ",
         [](auto&, auto& b) {
             // Local end 2 is out of range; an edge has ends 0 and 1.
             b.set_edge_vertex({0, 2}, 0);
         }},
        {"[EdgedCurveBuilder::set_edge_vertex] ",
         [](auto&, auto& b) {
             // Vertex 4 does not exist in a four-vertex chain.
             b.set_edge_vertex({0, 0}, 4);
         }},
        {"[EdgedCurveBuilder::retire_edge] ", [](auto&, auto& b) { b.retire_edge(3); }},
        {"[EdgedCurveBuilder::delete_edges] ",
         [](auto&, auto& b) { b.delete_edges(std::vector<bool>(2, true)); }},
        {"[EdgedCurveBuilder::permute_edges] ",
         [](auto&, auto& b) {
             // A permutation that repeats an index.
             b.permute_edges(std::vector<index_t>{0, 0, 1});
         }},
        {"[EdgedCurveBuilder::permute_edges] ",
         [](auto&, auto& b) {
             // Two entries for three edges.
             b.permute_edges(std::vector<index_t>{0, 1});
         }},
        {"[EdgedCurveBuilder::delete_vertices] ",
         [](auto&, auto& b) { b.delete_vertices(std::vector<bool>(5, false)); }},
        {"[EdgedCurveBuilder::permute_vertices] ",
         [](auto&, auto& b) {
             // The entry 4 is beyond the last vertex, 3.
             b.permute_vertices(std::vector<index_t>{0, 1, 2, 4});
         }},
        {"[EdgedCurveBuilder::set_point] ", [](auto&, auto& b) { b.set_point(4, Point<3>{}); }},
        {"[EdgedCurveBuilder::create_vertices] ",
         [](auto&, auto& b) { b.create_vertices(NO_ID - 2); }},
        {"[Graph::edge_vertex] ",
         [](auto& c, auto&) {
             c.edge_vertex({3, 0});
         }},
        {"[Graph::edge_vertex] ",
         [](auto& c, auto&) {
             c.edge_vertex({0, 2});
         }},
        {"[Graph::edges_around_vertex] ", [](auto& c, auto&) { c.edges_around_vertex(4); }},
        {"[Graph::is_edge_retired] ", [](auto& c, auto&) { c.is_edge_retired(NO_ID); }},
        {"[EdgedCurve::point] ", [](auto& c, auto&) { c.point(4); }},
        {"[EdgedCurve::edge_length] ", [](auto& c, auto&) { c.edge_length(3); }},
    };
    for (const auto& test_case : cases) {
        EdgedCurve<3> curve = make_chain(4);
        EdgedCurveBuilder<3> builder{curve};
        try {
            test_case.action(curve, builder);
            ADD_FAILURE() << "no exception for " << test_case.prefix;
        } catch (const CorvaneException& error) {
            // rfind(prefix, 0) is 0 only when the message starts with the prefix.
            EXPECT_EQ(std::string{error.what()}.rfind(test_case.prefix, 0), 0U)
                << error.what() << " should begin with " << test_case.prefix;
        }
        // The mesh must come out of a failed call whole, including vertex 1's list order.
        EXPECT_EQ(curve.nb_vertices(), 4U);
        EXPECT_EQ(curve.nb_edges(), 3U);
        EXPECT_EQ(listed_ends(curve.edges_around_vertex(1)), (Ends{{0, 1}, {1, 0}}));
    }

    // A plain graph's builder names itself.
    Graph graph;
    GraphBuilder builder{graph};
    builder.create_vertices(2);
    EXPECT_THROW(
        {
            try {
                builder.create_edge(0, 2);
            } catch (const CorvaneException& error) {
                EXPECT_EQ(std::string{error.what()}.rfind("[GraphBuilder::create_edge] ", 0), 0U);
                // Rethrowing lets EXPECT_THROW see the exception type after its message has been
                // checked.
                throw;
            }
        },
        CorvaneException);
}

TEST(GraphTest, CloneAndCopyAreDeepIncludingAttributes) {
    EdgedCurve<3> curve = make_chain(4);
    auto lengths =
        curve.edge_attribute_manager().find_or_create_attribute<VariableAttribute, double>("length",
                                                                                           0.0, {});
    for (index_t e = 0; e < curve.nb_edges(); ++e) {
        // Edge lengths 1, 3 and 5 are stored, one per edge.
        lengths->store_value(e, curve.edge_length(e));
    }
    const auto check_copy = [&](EdgedCurve<3>& copy) {
        ASSERT_EQ(copy.nb_edges(), 3U);
        auto copied = copy.edge_attribute_manager().find_attribute_base("length");
        ASSERT_NE(copied, nullptr);
        // A different pointer shows that the copy owns its own attribute.
        ASSERT_NE(copied, std::static_pointer_cast<AttributeBase>(lengths));
        auto copied_lengths = std::dynamic_pointer_cast<VariableAttribute<double>>(copied);
        ASSERT_NE(copied_lengths, nullptr);
        EXPECT_DOUBLE_EQ(copied_lengths->value_at(2), 5.0);
        EdgedCurveBuilder<3> builder{copy};
        // Each edit below would show up in the original if anything were shared.
        builder.set_edge_vertex({0, 0}, 3);
        builder.retire_edge(2);
        builder.create_point(Point<3>{{7.0, 0.0, 0.0}});
        copied_lengths->store_value(2, -1.0);
        EXPECT_EQ(listed_ends(copy.edges_around_vertex(3)), (Ends{{0, 0}}));
        // The original is untouched.
        EXPECT_EQ(curve.nb_vertices(), 4U);
        EXPECT_EQ(listed_ends(curve.edges_around_vertex(0)), (Ends{{0, 0}}));
        EXPECT_EQ(listed_ends(curve.edges_around_vertex(3)), (Ends{{2, 1}}));
        EXPECT_FALSE(curve.is_edge_retired(2));
        EXPECT_DOUBLE_EQ(lengths->value_at(2), 5.0);
    };
    // check_copy changes only the copy, so the copy constructor is checked against the same
    // unchanged original.
    auto clone = curve.clone();
    check_copy(*clone);
    EdgedCurve<3> copy{curve};
    check_copy(copy);
}

}  // namespace
}  // namespace zelvar
