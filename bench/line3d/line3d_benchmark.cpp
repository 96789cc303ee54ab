// Line remeshing and relaxation on prepared backgrounds of the sample cube.
//
// Each iteration works on a fresh copy or a fresh preparation made outside the timed part, so
// only remesh_lines or relax_lines is timed (manual time). Compare two builds by running their
// benchmarks alternately in one session and taking the ratio; absolute times mean little.

#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/line3d/relax_lines.h>
#include <zelvar/line3d/remesh_lines.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

namespace {

using namespace zelvar;

BRep copy_of(const BRep& source) {
    BRep copy;
    BRepBuilder{copy}.copy(source);
    return copy;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

samples::GradedSizeField<3> graded_field(double length) {
    return samples::GradedSizeField<3>{Point<3>{{0, 0, 0}}, length, 2 * length, 20 * length};
}

// The cube's background, its lines split under a fine graded field.
BRep prepared_background(double length) {
    const BRep cube = samples::make_cube(2);
    BRep output;
    const auto field = graded_field(length);
    auto data =
        initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(cube, output, field);
    return copy_of(data.background);
}

// Arguments: with a size field (0, 1), and that field's length in 1e-3 units; the background was
// prepared at 0.002, so a coarser field makes many collapses.
void BM_RelaxLines(benchmark::State& state) {
    const BRep source = prepared_background(0.002);
    const auto field = graded_field(static_cast<double>(state.range(1)) * 1e-3);
    std::int64_t vertices = 0;
    for (auto _ : state) {
        BRep model = copy_of(source);
        const auto start = std::chrono::steady_clock::now();
        if (state.range(0) != 0) {
            relax_lines(model, field);
        } else {
            relax_lines(model);
        }
        state.SetIterationTime(seconds_since(start));
        vertices = 0;
        for (const Line<3>& line : model.lines()) {
            vertices += line.mesh().nb_vertices();
        }
    }
    state.counters["line_vertices_after"] = static_cast<double>(vertices);
}
BENCHMARK(BM_RelaxLines)
    ->ArgNames({"size_field", "length_1e-3"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({1, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Argument: the field's length in 1e-4 units.
void BM_RemeshLines(benchmark::State& state) {
    const BRep cube = samples::make_cube(2);
    const auto field = graded_field(static_cast<double>(state.range(0)) * 1e-4);
    std::int64_t vertices = 0;
    for (auto _ : state) {
        BRep output;
        auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
            cube, output, field);
        const auto start = std::chrono::steady_clock::now();
        remesh_lines(data);
        state.SetIterationTime(seconds_since(start));
        vertices = 0;
        for (const Line<3>& line : output.lines()) {
            vertices += line.mesh().nb_vertices();
        }
    }
    state.counters["line_vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_RemeshLines)
    ->ArgNames({"length_1e-4"})
    ->Arg(100)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
