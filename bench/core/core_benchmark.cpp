// Triangle splitting and remeshing preparation.
//
// Reports, besides Google Benchmark's own table:
// - triangles created per second by the splitter on one thread (the splitting loop is serial),
//   on the reference grid and the cube, under a constant and a graded size field;
// - the speed-up of the per-surface candidate search from one pool thread to all of them,
//   measured in child processes of this run (the pool size is fixed per process);
// - the ratio of a whole preparation's time to one plain copy of the refined model.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <sched.h>

#include <benchmark/benchmark.h>

#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/core/splitter.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/refinement_measures.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

namespace {

using namespace zelvar;
using BRepSplitter = detail::Splitter<BRep, BRepGeometricModifier, 3>;

BRep copy_of(const BRep& source) {
    BRep copy;
    BRepBuilder{copy}.copy(source);
    return copy;
}

std::unique_ptr<Metric<3>> size_field(bool graded, double length) {
    if (graded) {
        return std::make_unique<samples::GradedSizeField<3>>(Point3D{{0, 0, 0}}, length, 2 * length,
                                                             20 * length);
    }
    return std::make_unique<samples::ConstantSizeField<3>>(length);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: model (0 reference grid, 1 cube), graded (0, 1), wanted length in 1e-5 units.
//
// The first refinement of a run also pays for the system handing the process fresh memory
// (several hundred megabytes, zeroed on first touch; on virtual machines far more than on bare
// hardware), so it is reported apart as `first_created_per_s`; `created_per_s` covers the
// refinements after it, which reuse the pages that the large-block allocator kept.
void BM_Split(benchmark::State& state) {
    const BRep source =
        state.range(0) == 0 ? samples::make_reference_grid(8) : samples::make_cube(2);
    const auto metric = size_field(state.range(1) != 0, state.range(2) * 1e-5);
    double created = 0;
    double seconds = 0;
    double first_rate = 0;
    index_t after = 0;
    for (auto _ : state) {
        BRep model = copy_of(source);
        const index_t before = samples::nb_live_polygons(model);
        const auto start = std::chrono::steady_clock::now();
        BRepSplitter{model, *metric}.split();
        const double elapsed = seconds_since(start);
        state.SetIterationTime(elapsed);
        after = samples::nb_live_polygons(model);
        if (first_rate == 0) {
            first_rate = (after - before) / elapsed;
        } else {
            created += after - before;
            seconds += elapsed;
        }
    }
    state.counters["triangles"] = after;
    state.counters["first_created_per_s"] = first_rate;
    state.counters["created_per_s"] = seconds > 0 ? created / seconds : first_rate;
}
BENCHMARK(BM_Split)
    ->ArgNames({"cube", "graded", "length_1e-5"})
    ->Args({0, 0, 80})
    ->Args({0, 1, 25})
    ->Args({1, 0, 180})
    ->Args({1, 1, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Candidate search alone: a size field under which nothing needs a split.
double candidate_search_seconds() {
    const BRep source = samples::make_cube(300);
    const samples::ConstantSizeField<3> metric{10.0};
    BRep model = copy_of(source);
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        BRepSplitter{model, metric}.split();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// The processors this process may run on: a run pinned to fewer cores than the machine has
// would otherwise compare one core with itself under another name.
unsigned available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

double child_seconds(const char* self, const char* threads) {
    const std::string command =
        std::string{"ZELVAR_NUM_THREADS="} + threads + " '" + self + "' --candidate-search-child";
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) {
            seconds = -1;
        }
        pclose(pipe);
    }
    return seconds;
}

void report_ratios(const char* self) {
    const double one = child_seconds(self, "1");
    const std::string all_threads = std::to_string(available_cpus());
    const double all = child_seconds(self, all_threads.c_str());
    if (one > 0 && all > 0) {
        std::printf(
            "candidate search on the cube (1.08M triangles, 6 surfaces): 1 thread %.1f ms, "
            "%s threads %.1f ms, speed-up %.2f\n",
            one * 1e3, all_threads.c_str(), all * 1e3, one / all);
    }

    const BRep input = samples::make_reference_grid(8);
    const samples::ConstantSizeField<3> metric{0.0008};
    BRep output;
    const auto start = std::chrono::steady_clock::now();
    const auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
        input, output, metric);
    const double preparation = seconds_since(start);
    const auto copy_start = std::chrono::steady_clock::now();
    const BRep copy = copy_of(data.background);
    const double copy_time = seconds_since(copy_start);
    std::printf(
        "preparation of the reference grid to %u triangles: %.1f ms; plain copy of the "
        "refined model: %.1f ms; ratio %.1f\n",
        samples::nb_live_polygons(data.background), preparation * 1e3, copy_time * 1e3,
        preparation / copy_time);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--candidate-search-child") == 0) {
        std::printf("%.9f\n", candidate_search_seconds());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report_ratios(argv[0]);
    return 0;
}
