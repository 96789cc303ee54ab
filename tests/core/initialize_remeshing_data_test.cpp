/*
 * Tests initialize_remeshing_data, which builds a refined background with its mapping and copies
 * the input's components and relations into the output, as two jobs that report two progress
 * steps. FailingBuilder and FailingModifier wrap the real builder and modifier and read one
 * process-wide Failures instance. A test can make copy_components, copy_relationships or
 * split_edge throw, or delay the component copy. The wrappers also record when the output job ends
 * and when the background finishes cleaning. PreparationTest resets those flags before and after
 * each test, because the instance outlives every test.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

using test::constant_metric;

// Records each progress call as text, e.g. "start Preparing remeshing data 2"; the mutex keeps the
// list whole if calls come from more than one thread.
class ProgressRecorder : public ProgressListener {
public:
    void started(const uuid&, const std::string& message, index_t steps) override {
        std::lock_guard<std::mutex> lock{mutex};
        events.push_back("start " + message + " " + std::to_string(steps));
    }
    void incremented(const uuid&, const std::string&, index_t current, index_t) override {
        std::lock_guard<std::mutex> lock{mutex};
        events.push_back("increment " + std::to_string(current));
    }
    void ended(const uuid&, const std::string&, index_t current, index_t) override {
        std::lock_guard<std::mutex> lock{mutex};
        events.push_back("end " + std::to_string(current));
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

using test::ListenerScope;

// Atomics, because the wrappers read and write them inside the preparation's jobs.
// output_job_ended is set when copy_relationships is entered or copy_components throws.
// background_cleaned is set once surface cleaning ends.
struct Failures {
    std::atomic<bool> copy_components{false};
    std::atomic<bool> copy_relationships{false};
    std::atomic<bool> split{false};
    std::atomic<int> copy_delay_ms{0};
    std::atomic<bool> output_job_ended{false};
    std::atomic<bool> background_cleaned{false};
    std::atomic<bool> output_ended_before_background{false};

    void reset() {
        copy_components = copy_relationships = split = false;
        copy_delay_ms = 0;
        output_job_ended = background_cleaned = output_ended_before_background = false;
    }
};

// One static instance shared by all tests, so flags set in one test stay set until reset is
// called.
Failures& failures() {
    static Failures instance;
    return instance;
}

// Separate exception types let a test tell which job's failure reached the caller.
class OutputFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
class BackgroundFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FailingBuilder {
public:
    explicit FailingBuilder(BRep& model) : builder_(model) {}

    ModelCopyMapping copy(const BRep& source) { return builder_.copy(source); }
    ModelCopyMapping copy_components(const BRep& source) {
        // The delay holds the output job back, so a background failure is likely raised while the
        // output copy is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(failures().copy_delay_ms));
        if (failures().copy_components) {
            // Throwing here ends the output job, so it is marked ended first.
            failures().output_job_ended = true;
            throw OutputFailure{"copy_components failed"};
        }
        return builder_.copy_components(source);
    }
    void copy_relationships(const ModelCopyMapping& mapping, const BRep& source) {
        // Set on entry, whether or not the copy then throws, since this is the output job's last
        // step.
        failures().output_job_ended = true;
        if (failures().copy_relationships) {
            throw OutputFailure{"copy_relationships failed"};
        }
        builder_.copy_relationships(mapping, source);
    }

private:
    BRepBuilder builder_;
};

class FailingModifier {
public:
    explicit FailingModifier(BRep& model) : modifier_(model) {}

    BRepSplitPolygonEdgeInfo split_edge(const Surface<3>& surface, const PolygonEdge& edge,
                                        const Point3D& point) {
        // Throws on the first split, so the background job never reaches cleaning.
        if (failures().split) {
            throw BackgroundFailure{"split_edge failed"};
        }
        return modifier_.split_edge(surface, edge, point);
    }
    void clean_edges_lines() { modifier_.clean_edges_lines(); }
    void clean_triangles_surfaces() {
        modifier_.clean_triangles_surfaces();
        // Captures whether the output job had already ended at the moment the background finished
        // cleaning.
        failures().output_ended_before_background = failures().output_job_ended.load();
        failures().background_cleaned = true;
    }

private:
    BRepGeometricModifier modifier_;
};

// Same template as production, with the failing wrappers in place of the builder and the modifier.
RemeshingData<BRep, 3> prepare(const BRep& input, BRep& output, const Metric<3>& metric) {
    return initialize_remeshing_data<FailingBuilder, FailingModifier, BRep, 3>(input, output,
                                                                               metric);
}

class PreparationTest : public ::testing::Test {
protected:
    void SetUp() override { failures().reset(); }
    void TearDown() override { failures().reset(); }

    const BRep input = samples::make_reference_grid(4);
    const test::FunctionMetric<3> metric = constant_metric<3>(0.05);
};

// Every source line, corner and surface must map to a component that exists in the copy; for lines
// the reverse mapping is checked as well.
template <typename Model>
void expect_mapping_complete(const ModelCopyMapping& mapping, const Model& source,
                             const Model& copy) {
    for (const auto& line : source.lines()) {
        const uuid& copied = mapping.at(ComponentType{"Line"}).source_to_copy.at(line.id());
        EXPECT_TRUE(copy.has_line(copied));
        EXPECT_EQ(mapping.at(ComponentType{"Line"}).copy_to_source.at(copied), line.id());
    }
    for (const auto& corner : source.corners()) {
        const uuid& copied = mapping.at(ComponentType{"Corner"}).source_to_copy.at(corner.id());
        EXPECT_TRUE(copy.has_corner(copied));
    }
    for (const auto& surface : source.surfaces()) {
        const uuid& copied = mapping.at(ComponentType{"Surface"}).source_to_copy.at(surface.id());
        EXPECT_TRUE(copy.has_surface(copied));
    }
}

// Progress is expected as two steps, one per job, ending at 2.
TEST_F(PreparationTest, BuildsRefinedBackgroundOutputCopyAndBothMappings) {
    auto recorder = std::make_shared<ProgressRecorder>();
    const ListenerScope scope{recorder};
    BRep output;
    const auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
        input, output, metric);
    EXPECT_EQ(&data.input, &input);
    EXPECT_EQ(&data.output, &output);
    EXPECT_EQ(&data.metric, &metric);
    expect_mapping_complete(data.background_mapping, input, data.background);
    expect_mapping_complete(data.output_mapping, input, output);
    EXPECT_LE(samples::largest_split_ratio(data.background, metric), 1.0);
    EXPECT_GT(data.background.surfaces().begin()->mesh().nb_polygons(),
              input.surfaces().begin()->mesh().nb_polygons());
    // The output holds the components with empty line and surface meshes and the relations.
    for (const auto& line : output.lines()) {
        EXPECT_EQ(line.mesh().nb_vertices(), 0u);
        EXPECT_EQ(output.nb_boundaries(line.id()), 2u);
    }
    for (const auto& corner : output.corners()) {
        EXPECT_NE(output.unique_vertex(MeshComponentVertex{corner.component_id(), 0}), NO_ID);
    }
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start Preparing remeshing data 2",
                                                          "increment 1", "increment 2", "end 2"}));
}

// A wanted length of 10 needs no split on this grid, so polygon and unique-vertex counts match the
// input.
TEST_F(PreparationTest, InputNeedingNoSplitGivesPlainCopy) {
    BRep output;
    const auto coarse = constant_metric<3>(10.0);
    const auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
        input, output, coarse);
    EXPECT_EQ(data.background.surfaces().begin()->mesh().nb_polygons(),
              input.surfaces().begin()->mesh().nb_polygons());
    EXPECT_EQ(data.background.nb_unique_vertices(), input.nb_unique_vertices());
}

TEST_F(PreparationTest, SectionIsPreparedTheSameWay) {
    auto recorder = std::make_shared<ProgressRecorder>();
    const ListenerScope scope{recorder};
    const Section section = samples::make_square_blocks(1, 1, 3);
    Section output;
    const auto section_metric = constant_metric<2>(0.1);
    const auto data =
        initialize_remeshing_data<SectionBuilder, SectionGeometricModifier, Section, 2>(
            section, output, section_metric);
    expect_mapping_complete(data.background_mapping, section, data.background);
    expect_mapping_complete(data.output_mapping, section, output);
    EXPECT_LE(samples::largest_split_ratio(data.background, section_metric), 1.0);
    EXPECT_EQ(recorder->events.front(), "start Preparing remeshing data 2");
    EXPECT_EQ(recorder->events.back(), "end 2");
}

// The inner background routine alone builds and maps the refined copy but reports nothing; the
// progress steps come from initialize_remeshing_data.
TEST_F(PreparationTest, BackgroundDataAloneReportsNoProgress) {
    auto recorder = std::make_shared<ProgressRecorder>();
    const ListenerScope scope{recorder};
    BRep background;
    const auto mapping =
        detail::initialize_background_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
            input, background, metric);
    expect_mapping_complete(mapping, input, background);
    EXPECT_LE(samples::largest_split_ratio(background, metric), 1.0);
    EXPECT_TRUE(recorder->events.empty());
}

// Runs both output failure points. In each, the background still finishes cleaning before the
// output failure reaches the caller. When copy_components fails, no lines are copied. When
// copy_relationships fails, the lines are there but have no boundaries.
TEST_F(PreparationTest, OutputFailureLeavesAfterTheBackgroundIsBuilt) {
    auto recorder = std::make_shared<ProgressRecorder>();
    const ListenerScope scope{recorder};
    for (const bool in_relationships : {false, true}) {
        failures().reset();
        (in_relationships ? failures().copy_relationships : failures().copy_components) = true;
        BRep output;
        try {
            prepare(input, output, metric);
            ADD_FAILURE() << "no failure";
        } catch (const OutputFailure& error) {
            EXPECT_STREQ(error.what(),
                         in_relationships ? "copy_relationships failed" : "copy_components failed");
        }
        EXPECT_TRUE(failures().background_cleaned);
        // The components were copied but not their relations.
        EXPECT_EQ(output.nb_lines(), in_relationships ? input.nb_lines() : 0u);
        for (const auto& line : output.lines()) {
            EXPECT_EQ(output.nb_boundaries(line.id()), 0u);
        }
    }
    // Only the background job counted its step.
    EXPECT_EQ(recorder->events.back(), "end 1");
}

// The background throws while the output copy is delayed by 200 ms. The exception still leaves
// only after the output job has ended, so all lines are copied and the background is never
// cleaned.
TEST_F(PreparationTest, BackgroundFailureLeavesOnlyAfterTheOutputJobEnded) {
    failures().split = true;
    failures().copy_delay_ms = 200;
    BRep output;
    EXPECT_THROW(prepare(input, output, metric), BackgroundFailure);
    EXPECT_TRUE(failures().output_job_ended);
    EXPECT_FALSE(failures().background_cleaned);
    EXPECT_EQ(output.nb_lines(), input.nb_lines());
}

// Both jobs throw. The caller sees the BackgroundFailure, not the OutputFailure.
TEST_F(PreparationTest, BothFailTheBackgroundFailureWins) {
    failures().split = true;
    failures().copy_components = true;
    failures().copy_delay_ms = 50;
    BRep output;
    EXPECT_THROW(prepare(input, output, metric), BackgroundFailure);
    EXPECT_TRUE(failures().output_job_ended);
}

// A listener that refuses to start, to check that work begins only after progress has started.
class FailingStart : public ProgressListener {
public:
    void started(const uuid&, const std::string&, index_t) override {
        throw std::runtime_error{"listener refused"};
    }
    void incremented(const uuid&, const std::string&, index_t, index_t) override {}
    void ended(const uuid&, const std::string&, index_t, index_t) override {}
};

// The listener throws when progress starts, before either job runs: the output stays empty and the
// background is never cleaned.
TEST_F(PreparationTest, LoggerFailureLeavesBeforeAnyWork) {
    const ListenerScope scope{std::make_shared<FailingStart>()};
    BRep output;
    EXPECT_THROW(prepare(input, output, metric), std::runtime_error);
    EXPECT_EQ(output.nb_components(), 0u);
    EXPECT_FALSE(failures().background_cleaned);
}

}  // namespace
}  // namespace zelvar
