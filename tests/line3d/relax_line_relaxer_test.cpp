/*
 * Tests the line relaxer's internals directly rather than through a full relaxation: its working
 * vertex attributes, its stamped work queue, the enqueue helpers, and the target point and new
 * position of a vertex. Each test builds a model from line descriptions with the test helpers and
 * constructs a Relaxer on one line with a null metric. It then calls initialize_queue, enqueue,
 * enqueue_around, target_point or new_position and checks the queue, the "vertex stamp" and
 * "fixed" attributes and the line's points. A queue entry pairs a vertex with a stamp, and only
 * the entry matching the vertex's current stamp is live. The free function detail::normalize is
 * tested last.
 */
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/variable_attribute.h>
#include <zelvar/modifier/brep_geometric_modifier.h>

#include "line_common.h"
#include "line_relaxer.h"
#include "relax_test_support.h"

namespace zelvar {
namespace {

using Relaxer = detail::LineRelaxer<BRep, BRepGeometricModifier, 3>;
using Queue = std::deque<std::pair<index_t, index_t>>;
using test::LineDescription;
using test::px;

// Finds or creates the "vertex stamp" attribute with the same name, type and default as the
// relaxer, so a test can seed values before the relaxer is built.
std::shared_ptr<VariableAttribute<index_t>> host_stamps(const Line<3>& line) {
    return line.mesh().vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
        "vertex stamp", index_t{0}, AttributeProperties{true, false});
}

// Same as host_stamps, for the "fixed" attribute.
std::shared_ptr<VariableAttribute<bool>> host_fixed(const Line<3>& line) {
    return line.mesh().vertex_attribute_manager().find_or_create_attribute<VariableAttribute>(
        "fixed", false, AttributeProperties{true, false});
}

// A straight line of five vertices 0..4 at x = 0..4, corners at both ends.
BRep make_five_vertex_line() {
    return test::make_lines_model({{{px(0), px(1), px(2), px(3), px(4)}, {0, 4}, {}}});
}

// Both ends are corners, so no vertex is free: nothing is queued and the stamps keep their default
// 0.
TEST(LineRelaxerQueue, OneEdgeBetweenCornersQueuesNothing) {
    BRep model = test::make_lines_model({{{px(0), px(1)}, {0, 1}, {}}});
    Relaxer relaxer{model, test::nth_line(model, 0), nullptr};
    relaxer.initialize_queue();
    EXPECT_TRUE(relaxer.queue.empty());
    for (index_t v = 0; v < 2; ++v) {
        EXPECT_TRUE(relaxer.fixed_attribute->value_at(v));
        EXPECT_EQ(relaxer.stamp_attribute->value_at(v), 0U);
    }
}

// Corners 0 and 4 are marked fixed. Free vertices 1 to 3 are queued in index order, each stamp
// going from 0 to 1.
TEST(LineRelaxerQueue, FreshAttributesQueueEveryFreeVertexWithStampOne) {
    BRep model = make_five_vertex_line();
    const Line<3>& line = test::nth_line(model, 0);
    Relaxer relaxer{model, line, nullptr};
    EXPECT_EQ(relaxer.edge_count, 4U);
    EXPECT_EQ(relaxer.metric, nullptr);
    relaxer.initialize_queue();
    EXPECT_EQ(relaxer.queue, (Queue{{1, 1}, {2, 1}, {3, 1}}));
    const std::vector<bool> fixed{true, false, false, false, true};
    const std::vector<index_t> stamps{0, 1, 1, 1, 0};
    for (index_t v = 0; v < 5; ++v) {
        EXPECT_EQ(relaxer.fixed_attribute->value_at(v), fixed[v]) << v;
        EXPECT_EQ(relaxer.stamp_attribute->value_at(v), stamps[v]) << v;
    }
}

// Values stored before construction are kept. Vertex 1 goes from stamp 7 to 8, vertex 2 is already
// fixed so it is neither queued nor stamped, and vertex 3 starts from 0.
TEST(LineRelaxerQueue, HostAttributesAreSharedWithTheirValues) {
    BRep model = make_five_vertex_line();
    const Line<3>& line = test::nth_line(model, 0);
    host_stamps(line)->store_value(1, 7);
    host_fixed(line)->store_value(2, true);
    {
        Relaxer relaxer{model, line, nullptr};
        relaxer.initialize_queue();
        EXPECT_EQ(relaxer.queue, (Queue{{1, 8}, {3, 1}}));
        EXPECT_EQ(relaxer.stamp_attribute->value_at(2), 0U);
    }
    // Even though they were created outside the relaxer, both attributes are gone once it is
    // destroyed.
    EXPECT_FALSE(test::has_working_attributes(line));
}

TEST(LineRelaxerQueue, AttributeOfAnotherTypeRefusesConstruction) {
    const std::string message =
        "[AttributeManager::find_or_create_attribute] Do not instantiate an attribute if an "
        "instantiated attribute of the same name with different storage already exists.";
    {
        BRep model = make_five_vertex_line();
        const Line<3>& line = test::nth_line(model, 0);
        AttributeManager& manager = line.mesh().vertex_attribute_manager();
        // "vertex stamp" held as bool: construction throws on it before "fixed" is ever created.
        const auto held = manager.find_or_create_attribute<VariableAttribute>(
            "vertex stamp", false, AttributeProperties{});
        test::expect_failure<CorvaneException>([&] { Relaxer relaxer(model, line, nullptr); },
                                               message);
        EXPECT_FALSE(manager.attribute_exists("fixed"));
    }
    {
        BRep model = make_five_vertex_line();
        const Line<3>& line = test::nth_line(model, 0);
        AttributeManager& manager = line.mesh().vertex_attribute_manager();
        // "fixed" held as index_t: "vertex stamp" is created first, then the lookup of "fixed"
        // throws.
        const auto held = manager.find_or_create_attribute<VariableAttribute>(
            "fixed", index_t{0}, AttributeProperties{});
        test::expect_failure<CorvaneException>([&] { Relaxer relaxer(model, line, nullptr); },
                                               message);
        // The destructor does not run for a relaxer that was never built.
        EXPECT_TRUE(manager.attribute_exists("vertex stamp"));
    }
}

TEST(LineRelaxerQueue, DestructionRemovesBothAttributes) {
    BRep model = make_five_vertex_line();
    const Line<3>& line = test::nth_line(model, 0);
    std::weak_ptr<VariableAttribute<index_t>> stamps;
    {
        Relaxer relaxer{model, line, nullptr};
        relaxer.initialize_queue();
        stamps = relaxer.stamp_attribute;
        EXPECT_TRUE(line.mesh().vertex_attribute_manager().attribute_exists("vertex stamp"));
        EXPECT_TRUE(line.mesh().vertex_attribute_manager().attribute_exists("fixed"));
    }
    EXPECT_FALSE(test::has_working_attributes(line));
    // The expired weak pointer shows that no owner of the stamp attribute remains, in the relaxer
    // or in the manager.
    EXPECT_TRUE(stamps.expired());
}

TEST(LineRelaxerEnqueue, Stamps) {
    BRep model = make_five_vertex_line();
    const Line<3>& line = test::nth_line(model, 0);
    Relaxer relaxer{model, line, nullptr};
    relaxer.initialize_queue();
    // The stamps are left at 1 by initialize_queue; only the queue is emptied.
    relaxer.queue.clear();

    // A fixed vertex: neither its stamp nor the queue changes.
    relaxer.enqueue(0);
    EXPECT_TRUE(relaxer.queue.empty());
    EXPECT_EQ(relaxer.stamp_attribute->value_at(0), 0U);

    // Two enqueues from stamp 1: stamps 2 and 3, only the last entry is live.
    relaxer.enqueue(2);
    relaxer.enqueue(2);
    EXPECT_EQ(relaxer.queue, (Queue{{2, 2}, {2, 3}}));
    EXPECT_EQ(relaxer.stamp_attribute->value_at(2), 3U);

    // The stamp wraps.
    relaxer.queue.clear();
    // Stamp at the largest 32-bit unsigned value: incrementing it wraps to 0.
    relaxer.stamp_attribute->store_value(3, 0xFFFFFFFF);
    relaxer.enqueue(3);
    EXPECT_EQ(relaxer.queue, (Queue{{3, 0}}));
    EXPECT_EQ(relaxer.stamp_attribute->value_at(3), 0U);

    // The line has only vertices 0 to 4, so the bounds-checked access throws.
    test::expect_failure<std::out_of_range>([&] { relaxer.enqueue(5); },
                                            "invalid vector subscript");
}

TEST(LineRelaxerEnqueue, AroundQueuesTheVertexThenTheFarEndsInListOrder) {
    struct Case {
        const char* name;
        std::vector<index_t> corners;
        Queue expected;
    };
    // Edges created as (1, 2) first, then (0, 1): vertex 1 lists its edge to 2 first.
    const std::vector<Case> cases{
        {"two free neighbours", {}, {{1, 2}, {2, 2}, {0, 2}}},
        {"one neighbour fixed", {0}, {{1, 2}, {2, 2}}},
        {"both neighbours fixed", {0, 2}, {{1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({{{px(0), px(1), px(2)}, c.corners, {{1, 2}, {0, 1}}}});
        const Line<3>& line = test::nth_line(model, 0);
        Relaxer relaxer{model, line, nullptr};
        relaxer.initialize_queue();
        relaxer.queue.clear();
        // After initialize_queue every free vertex has stamp 1, so each enqueue here gives stamp
        // 2. The fixed far ends (corners) are skipped.
        const auto around = line.mesh().edges_around_vertex(1);
        relaxer.enqueue_around(around, 1);
        EXPECT_EQ(relaxer.queue, c.expected);
    }
}

// The vertex 1 of a line 0 - 1 - 2: its first neighbour is 0, its last 2.
struct GeometryCase {
    const char* name;
    Point<3> first;
    Point<3> last;
    Point<3> vertex;
    Point<3> target;
    // The expected new position, or nullopt when the move is too small to be made.
    std::optional<Point<3>> position;
};

// The expected targets come from the farther neighbour, at the mean of the two neighbour
// distances, along its direction to the vertex. Off axis, the distances are 5 and 3 with mean 4,
// so the target is 4 × (0.6, 0.8, 0) = (2.4, 3.2, 0). The new position lies halfway to the target,
// here (2.7, 3.6, 0). It is given only when the vertex-to-target distance over the sum of the two
// distances is above 0.05. For example, 2/40 is exactly 0.05 and gives no position.
TEST(LineRelaxerGeometry, TargetPointAndNewPosition) {
    const Point<3> origin = px(0);
    const std::vector<GeometryCase> cases{
        {"drawn towards the farther first neighbour", origin, px(4), px(3), px(2), px(2.5)},
        {"drawn towards the farther last neighbour", origin, px(2), px(0.8), px(1), px(0.9)},
        {"move of ratio 0.04 is too small", origin, px(2), px(1.08), px(1), std::nullopt},
        {"move of ratio 0.1", origin, px(2), px(1.2), px(1), px(1.1)},
        {"ratio of exactly 0.05 is too small", origin, px(40), px(22), px(20), std::nullopt},
        {"ratio just above 0.05", origin, px(40), px(22.001), px(20), px(21.0005)},
        {"balanced off the chord is not straightened", origin, px(2), Point<3>{{1, 1, 0}},
         Point<3>{{1, 1, 0}}, std::nullopt},
        {"on the first neighbour", origin, px(2), origin, px(1), px(0.5)},
        {"on the last neighbour", origin, px(2), px(2), px(1), px(1.5)},
        {"off axis, farther first", origin, Point<3>{{0, 4, 0}}, Point<3>{{3, 4, 0}},
         Point<3>{{2.4, 3.2, 0}}, Point<3>{{2.7, 3.6, 0}}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({{{c.first, c.vertex, c.last}, {0, 2}, {}}});
        Relaxer relaxer{model, test::nth_line(model, 0), nullptr};
        const Point<3> target = relaxer.target_point(1);
        EXPECT_TRUE(target.inexact_equal(c.target, 1e-12)) << target;
        const std::optional<Point<3>> position = relaxer.new_position(1);
        ASSERT_EQ(position.has_value(), c.position.has_value());
        if (position) {
            EXPECT_TRUE(position->inexact_equal(*c.position, 1e-12)) << *position;
        }
        // Both queries only compute: they queue nothing and leave the line's points unchanged.
        EXPECT_TRUE(relaxer.queue.empty());
        EXPECT_EQ(test::line_points(test::nth_line(model, 0)),
                  (std::vector<Point<3>>{c.first, c.vertex, c.last}));
    }
}

// Both neighbour distances are zero, so the direction cannot be normalized; new_position fails
// with the same error.
TEST(LineRelaxerGeometry, CoincidentNeighboursCannotBeNormalized) {
    const Point<3> point{{1, 1, 1}};
    BRep model = test::make_lines_model({{{point, point, point}, {0, 2}, {}}});
    Relaxer relaxer{model, test::nth_line(model, 0), nullptr};
    const std::string message = "[Point::operator/] Cannot divide Point by something close to zero";
    test::expect_failure<CorvaneException>([&] { relaxer.target_point(1); }, message);
    test::expect_failure<CorvaneException>([&] { relaxer.new_position(1); }, message);
}

TEST(LineRelaxerGeometry, EndsAndIsolatedVertices) {
    // Vertex 2 has no edge.
    BRep model = test::make_lines_model({{{px(0), px(1), px(5)}, {}, {{0, 1}}}});
    Relaxer relaxer{model, test::nth_line(model, 0), nullptr};
    // One incident edge: the first and last neighbour are the same, the vertex stays.
    EXPECT_TRUE(relaxer.target_point(1).inexact_equal(px(1), 1e-12));
    EXPECT_TRUE(relaxer.target_point(0).inexact_equal(px(0), 1e-12));
    // Vertex 2 has an empty edge list, and its bounds check throws.
    test::expect_failure<std::out_of_range>([&] { relaxer.target_point(2); },
                                            "`InlinedVector::at(size_type) const` failed bounds "
                                            "check");
}

// A 3-4-5 vector gives (0.6, 0.8, 0), and a length of 1e-20 still normalizes. Lengths of 0 and
// 1e-31 are refused, and so is NaN.
TEST(Normalize, UnitLengthOrFailure) {
    EXPECT_TRUE(detail::normalize(Point<3>{{3, 4, 0}}).inexact_equal(Point<3>{{0.6, 0.8, 0}}));
    EXPECT_TRUE(detail::normalize(Point<3>{{0, 0, -1e-20}}).inexact_equal(Point<3>{{0, 0, -1}}));
    for (const double tiny : {0.0, 1e-31, std::numeric_limits<double>::quiet_NaN()}) {
        test::expect_failure<CorvaneException>(
            [&] {
                detail::normalize(Point<3>{{tiny, 0, 0}});
            },
            "[Point::operator/] Cannot divide Point by something close to zero");
    }
}

}  // namespace
}  // namespace zelvar
