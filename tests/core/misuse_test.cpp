/*
 * Checks that initialize_remeshing_data and detail::initialize_background_data reject misuse with
 * a CorvaneException whose message begins with a known prefix, and that the input model's snapshot
 * is the same after the call as before it. The first test passes one model as both input and
 * result, for a BRep and for a Section, and also checks that no progress event reached a counting
 * listener and that no wanted length was asked. The second test builds a single triangle under
 * size fields that are zero, negative, or turn negative once a split asks to re-examine, and
 * expects either the splitter's message or success with the one polygon kept.
 */
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>
#include <zelvar/samples/refinement_measures.h>
#include <zelvar/samples/sample_models.h>

#include "core_test_support.h"
#include "initialize_remeshing_data_impl.h"
#include "listener_scope.h"

namespace zelvar {
namespace {

using test::add_triangulated_surface;
using test::constant_metric;
using test::model_snapshot;

// Counts every progress event of any kind; the counter is atomic, so it can be read safely even if
// events arrive from another thread.
class CountingListener : public ProgressListener {
public:
    void started(const uuid&, const std::string&, index_t) override { ++events; }
    void incremented(const uuid&, const std::string&, index_t, index_t) override { ++events; }
    void ended(const uuid&, const std::string&, index_t, index_t) override { ++events; }
    std::atomic<int> events{0};
};

using test::ListenerScope;

// rfind searching from position 0 can only match at the very start, so this is true exactly when
// text begins with prefix; an empty prefix always matches.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

TEST(Misuse, SameModelAsInputAndResultFailsBeforeAnythingIsBuilt) {
    BRep brep = samples::make_cube(2);
    Section section = samples::make_square_blocks(2, 1, 2);
    const auto metric_3d = constant_metric<3>(0.1);
    const auto metric_2d = constant_metric<2>(0.1);
    struct Case {
        std::string name;
        std::function<std::string()> snapshot;
        std::function<void()> call;
        std::string message;
    };
    // Only prefixes are compared through starts_with, so any text after them may vary.
    const std::string same_output =
        "[initialize_remeshing_data] The output model must not be the input model";
    const std::string same_background =
        "[initialize_background_data] The background model must not be the input model";
    const std::vector<Case> cases{
        {"BRep, remeshing data", [&] { return model_snapshot(brep); },
         [&] {
             initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(brep, brep,
                                                                                    metric_3d);
         },
         same_output},
        {"Section, remeshing data", [&] { return model_snapshot(section); },
         [&] {
             initialize_remeshing_data<SectionBuilder, SectionGeometricModifier, Section, 2>(
                 section, section, metric_2d);
         },
         same_output},
        {"BRep, background", [&] { return model_snapshot(brep); },
         [&] {
             detail::initialize_background_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
                 brep, brep, metric_3d);
         },
         same_background},
        {"Section, background", [&] { return model_snapshot(section); },
         [&] {
             detail::initialize_background_data<SectionBuilder, SectionGeometricModifier, Section,
                                                2>(section, section, metric_2d);
         },
         same_background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh listener, installed only for the scope of that case, so its count
        // of 0 belongs to this call alone.
        auto listener = std::make_shared<CountingListener>();
        const ListenerScope scope{listener};
        // Taken before the call, so any change made before the exception is thrown still shows up
        // in the comparison.
        const std::string before = c.snapshot();
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const CorvaneException& error) {
            EXPECT_TRUE(starts_with(error.what(), c.message)) << error.what();
        }
        EXPECT_EQ(c.snapshot(), before);
        // Not even the progress logger was started.
        EXPECT_EQ(listener->events, 0);
    }
    // Summed over all four cases: the same-model check fails before any wanted length is asked.
    EXPECT_EQ(metric_3d.calls() + metric_2d.calls(), 0u);
}

// Three equal points: every edge of this triangle has length 0.
const std::vector<Point3D> coincident{{{3, 3, 3}}, {{3, 3, 3}}, {{3, 3, 3}}};
const std::vector<Point3D> right_triangle{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};

TEST(Misuse, RecordQueuedUnderNoPositiveWantedLengthFailsWithTheSplitterMessage) {
    struct Case {
        std::string name;
        const std::vector<Point3D>* points;
        std::function<double(const Point3D&)> target;
        // Empty when the preparation succeeds.
        std::string message;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Each case either expects the splitter's message or, with an empty message, expects success.
    const std::vector<Case> cases{
        // Without an edge of positive length the record used to reach the modifier with an
        // edge that names no polygon.
        {"coincident corners, negative", &coincident, [](const Point3D&) { return -1.0; },
         "[Splitter] Target length must be positive, got -1 at 3 3 3"},
        {"coincident corners, negative fraction", &coincident, [](const Point3D&) { return -0.2; },
         "[Splitter] Target length must be positive, got -0.2 at 3 3 3"},
        {"coincident corners, minus infinity", &coincident,
         [infinity](const Point3D&) { return -infinity; },
         "[Splitter] Target length must be positive, got -inf at 3 3 3"},
        // Not queued: a length of 0 is not more than twice 0.
        {"coincident corners, zero", &coincident, [](const Point3D&) { return 0.0; }, ""},
        {"positive edge, zero", &right_triangle, [](const Point3D&) { return 0.0; },
         "[Splitter] Target length must be positive, got 0 at 0.5 0.5 0"},
        // Positive at the start, negative when the split asks to re-examine the halves.
        {"re-examined, negative", &right_triangle,
         [](const Point3D& p) {
             // Only the hypotenuse midpoint gets 0.1, so the triangle is queued (sqrt 2 > 0.2).
             // The halves are then examined at other points and meet -0.25, which is why the
             // expected message stops at "at ".
             return p == Point3D({0.5, 0.5, 0}) ? 0.1 : -0.25;
         },
         "[Splitter] Target length must be positive, got -0.25 at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep input;
        add_triangulated_surface(input, *c.points, {{0, 1, 2}});
        const std::string before = model_snapshot(input);
        const test::FunctionMetric<3> metric{c.target};
        BRep output;
        try {
            const auto data =
                initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
                    input, output, metric);
            EXPECT_TRUE(c.message.empty()) << "no failure";
            // On success the triangle stays unsplit: with coincident corners, length 0 is never
            // more than twice 0.
            EXPECT_EQ(data.background.surfaces().begin()->mesh().nb_polygons(), 1u);
        } catch (const CorvaneException& error) {
            EXPECT_FALSE(c.message.empty()) << error.what();
            EXPECT_TRUE(starts_with(error.what(), c.message)) << error.what();
            // A failed background job leaves once the output job has copied the components.
            EXPECT_EQ(output.nb_components(), input.nb_components());
        }
        // The input must be unchanged whether preparation succeeded or failed.
        EXPECT_EQ(model_snapshot(input), before);
    }
}

}  // namespace
}  // namespace zelvar
