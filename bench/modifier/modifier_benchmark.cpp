#include <chrono>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <zelvar/geometry/distance.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/sample_models.h>

namespace zelvar {
namespace {

// The longest edge of a triangle and its midpoint.
struct LongestEdge {
    PolygonEdge edge;
    double length{0};
    Point<3> middle;
};

LongestEdge longest_edge(const SurfaceMesh<3>& mesh, index_t polygon) {
    LongestEdge result;
    for (local_index_t e = 0; e < 3; ++e) {
        const auto& a = mesh.point(mesh.polygon_vertex({polygon, e}));
        const auto& b =
            mesh.point(mesh.polygon_vertex({polygon, static_cast<local_index_t>((e + 1) % 3)}));
        const double length = point_point_distance(a, b);
        if (length > result.length) {
            result = LongestEdge{{polygon, e}, length, (a + b) / 2.0};
        }
    }
    return result;
}

// Rates over the timed part only: `seconds` is measured around the splits themselves.
void report(benchmark::State& state, double seconds, std::int64_t splits, std::int64_t triangles) {
    state.counters["ns_per_split"] = seconds * 1e9 / static_cast<double>(splits);
    state.counters["splits_per_second"] = static_cast<double>(splits) / seconds;
    state.counters["triangles_per_second"] = static_cast<double>(triangles) / seconds;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// N successive splits, each of the longest edge of a random live triangle at its midpoint, on
// the cube (shared lines and surfaces included). Time per split should not grow with N. Only the
// split calls are timed: picking a random triangle of a model far larger than the caches costs
// misses of its own.
void BM_SplitRandomTriangles(benchmark::State& state) {
    const auto nb_splits = static_cast<index_t>(state.range(0));
    std::int64_t splits = 0;
    std::int64_t triangles = 0;
    double seconds = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        state.PauseTiming();
        BRep model = samples::make_cube(8);
        std::vector<const Surface<3>*> surfaces;
        for (const auto& surface : model.surfaces()) {
            surfaces.push_back(&surface);
        }
        std::mt19937 random{42};
        BRepGeometricModifier modifier{model};
        state.ResumeTiming();
        for (index_t i = 0; i < nb_splits; ++i) {
            const Surface<3>& surface = *surfaces[random() % surfaces.size()];
            const auto& mesh = surface.mesh();
            index_t polygon = random() % mesh.nb_polygons();
            while (mesh.is_polygon_retired(polygon)) {
                polygon = random() % mesh.nb_polygons();
            }
            const LongestEdge longest = longest_edge(mesh, polygon);
            const auto start = std::chrono::steady_clock::now();
            {
                // The result's release is part of a split.
                const auto info = modifier.split_edge(surface, longest.edge, longest.middle);
                for (const auto& entry : info.surfaces) {
                    for (const auto& record : entry.second) {
                        triangles += static_cast<std::int64_t>(record.first.polygons.size() +
                                                               record.second.polygons.size());
                    }
                }
            }
            seconds += seconds_since(start);
        }
        splits += nb_splits;
        state.PauseTiming();
        benchmark::DoNotOptimize(model.nb_unique_vertices());
        // The model's destruction is not part of the splits.
        { BRep discarded = std::move(model); }
        state.ResumeTiming();
    }
    report(state, seconds, splits, triangles);
}
BENCHMARK(BM_SplitRandomTriangles)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The work pattern of a refinement against a size field: always split the longest queued
// triangle's longest edge at its midpoint and queue the new triangles that are still too long,
// on a plain square grid, until every edge is at most twice the wanted length.
void BM_RefineGrid(benchmark::State& state) {
    const double wanted = 1.0 / static_cast<double>(state.range(0));
    struct Queued {
        double length;
        PolygonEdge edge;
        Point<3> middle;
        bool operator<(const Queued& other) const { return length < other.length; }
    };
    std::int64_t splits = 0;
    std::int64_t triangles = 0;
    double seconds = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        state.PauseTiming();
        BRep model = samples::make_reference_grid(4);
        const Surface<3>& surface = *model.surfaces().begin();
        const auto& mesh = surface.mesh();
        BRepGeometricModifier modifier{model};
        std::priority_queue<Queued> queue;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto enqueue = [&](index_t polygon) {
            const LongestEdge longest = longest_edge(mesh, polygon);
            if (longest.length > 2.0 * wanted) {
                queue.push(Queued{longest.length, longest.edge, longest.middle});
            }
        };
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            enqueue(p);
        }
        while (!queue.empty()) {
            const Queued top = queue.top();
            queue.pop();
            const auto info = modifier.split_edge(surface, top.edge, top.middle);
            // A queued triangle split earlier through its neighbour comes back empty.
            splits += info.surfaces.empty() ? 0 : 1;
            for (const auto& entry : info.surfaces) {
                for (const auto& record : entry.second) {
                    for (const auto* side : {&record.first, &record.second}) {
                        for (const auto& pair : side->polygons) {
                            ++triangles;
                            enqueue(pair.first);
                        }
                    }
                }
            }
        }
        modifier.clean_edges_lines();
        modifier.clean_triangles_surfaces();
        seconds += seconds_since(start);
        state.PauseTiming();
        state.counters["final_triangles"] = mesh.nb_polygons();
        { BRep discarded = std::move(model); }
        state.ResumeTiming();
    }
    report(state, seconds, splits, triangles);
}
BENCHMARK(BM_RefineGrid)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace zelvar
