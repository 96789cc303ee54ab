/*
 * Benchmarks the triangle and line mesh builders and the adjacency queries they set up. build_grid
 * writes an n by n grid of unit squares through TriangulatedSurfaceBuilder, either timed on its
 * own or once into shared_grid, whose 1000 by 1000 grid the two read benchmarks walk without
 * rebuilding it. BM_EdgedCurveChain writes a straight chain of edges, then reads each vertex's
 * edge list.
 */
#include <memory>

#include <benchmark/benchmark.h>

#include <zelvar/mesh/edged_curve_builder.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

namespace {

using zelvar::index_t;

// n x n cells, two triangles each, with adjacency.
void build_grid(zelvar::TriangulatedSurface<3>& mesh, index_t n, bool reserve) {
    zelvar::TriangulatedSurfaceBuilder<3> builder{mesh};
    if (reserve) {
        // Two triangles per cell, so n = 1000 reserves 2,000,000 polygons up front; BM_BuildGrid
        // times both this and the unreserved case.
        builder.reserve_polygons(2 * n * n);
    }
    // Vertex ids are row-major: the point (i, j) is vertex j * (n + 1) + i, so n = 2 gives 9
    // vertices and (1, 1) is vertex 4.
    builder.create_vertices((n + 1) * (n + 1));
    for (index_t j = 0; j <= n; ++j) {
        for (index_t i = 0; i <= n; ++i) {
            builder.set_point(j * (n + 1) + i, zelvar::Point<3>{{1.0 * i, 1.0 * j, 0.0}});
        }
    }
    for (index_t j = 0; j < n; ++j) {
        for (index_t i = 0; i < n; ++i) {
            const index_t v00 = j * (n + 1) + i;
            // Both triangles share the diagonal from v00 to v00 + n + 2, the cell's opposite
            // corner; for n = 2 the first cell gives {0, 1, 4} and {0, 4, 3}, both
            // counter-clockwise in the xy plane.
            builder.create_triangle({v00, v00 + 1, v00 + n + 2});
            builder.create_triangle({v00, v00 + n + 2, v00 + n + 1});
        }
    }
    // Run once every triangle exists, so the links across shared edges are all in place before
    // BM_PolygonAdjacent reads them.
    builder.compute_polygon_adjacencies();
}

const zelvar::TriangulatedSurface<3>& shared_grid() {
    // Built on the first call only, which each read benchmark makes before its timed loop, so the
    // build never counts against them.
    static const auto grid = [] {
        auto mesh = std::make_unique<zelvar::TriangulatedSurface<3>>();
        build_grid(*mesh, 1000, true);
        return mesh;
    }();
    return *grid;
}

// Building a 1000 x 1000 grid (2 M triangles) one triangle at a time, then its adjacency.
// Counter bytes_per_triangle: points, vertices, adjacency and per-vertex data (capacities).
void BM_BuildGrid(benchmark::State& state) {
    const auto n = static_cast<index_t>(state.range(0));
    const bool reserve = state.range(1) != 0;
    double bytes_per_triangle = 0.0;
    for (auto _ : state) {
        static_cast<void>(_);
        zelvar::TriangulatedSurface<3> mesh;
        build_grid(mesh, n, reserve);
        bytes_per_triangle =
            static_cast<double>(mesh.memory_bytes()) / static_cast<double>(mesh.nb_polygons());
        benchmark::DoNotOptimize(mesh.nb_polygons());
    }
    state.counters["bytes_per_triangle"] = bytes_per_triangle;
    state.SetItemsProcessed(state.iterations() * 2 * n * n);
}
BENCHMARK(BM_BuildGrid)
    ->Args({1000, 1})
    ->Args({1000, 0})
    ->ArgNames({"n", "reserve"})
    ->Unit(benchmark::kMillisecond);

// polygons_around_vertex over every vertex; items = triangles listed.
void BM_PolygonsAroundVertex(benchmark::State& state) {
    const auto& mesh = shared_grid();
    std::size_t listed = 0;
    for (auto _ : state) {
        static_cast<void>(_);
        // Reset each pass, so after the loop it holds one pass's count, which the item total
        // multiplies by the iterations.
        listed = 0;
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            listed += mesh.polygons_around_vertex(v).size();
        }
        benchmark::DoNotOptimize(listed);
    }
    // kIsRate divides by the elapsed time; one pass visits 1001 × 1001 = 1,002,001 vertices.
    state.counters["vertices_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * mesh.nb_vertices(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * listed));
}
BENCHMARK(BM_PolygonsAroundVertex)->Unit(benchmark::kMillisecond);

// The opposite triangle of every edge.
void BM_PolygonAdjacent(benchmark::State& state) {
    const auto& mesh = shared_grid();
    for (auto _ : state) {
        static_cast<void>(_);
        index_t sum = 0;
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            for (zelvar::local_index_t e = 0; e < 3; ++e) {
                sum += mesh.polygon_adjacent({p, e});
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3 * mesh.nb_polygons()));
}
BENCHMARK(BM_PolygonAdjacent)->Unit(benchmark::kMillisecond);

// A line mesh written as the line remesher does (bulk creation, then ends), then every
// vertex's edge list read.
void BM_EdgedCurveChain(benchmark::State& state) {
    const auto n = static_cast<index_t>(state.range(0));
    for (auto _ : state) {
        static_cast<void>(_);
        zelvar::EdgedCurve<3> curve;
        zelvar::EdgedCurveBuilder<3> builder{curve};
        builder.create_vertices(n);
        for (index_t v = 0; v < n; ++v) {
            builder.set_point(v, zelvar::Point<3>{{1.0 * v, 0.0, 0.0}});
        }
        // The returned index is the first of n - 1 new edges; edge first + k joins vertices k and
        // k + 1, so n = 4 gives edges 0-1, 1-2 and 2-3.
        const index_t first = builder.create_edges(n - 1);
        for (index_t k = 0; k + 1 < n; ++k) {
            builder.set_edge_vertex({first + k, 0}, k);
            builder.set_edge_vertex({first + k, 1}, k + 1);
        }
        std::size_t ends = 0;
        for (index_t v = 0; v < n; ++v) {
            ends += curve.edges_around_vertex(v).size();
        }
        benchmark::DoNotOptimize(ends);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_EdgedCurveChain)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
