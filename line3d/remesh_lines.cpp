#include <zelvar/line3d/remesh_lines.h>

#include <string>
#include <vector>

#include <absl/container/fixed_array.h>

#include <zelvar/async/async.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/model/brep_builder.h>

#include "line_point_budget.h"
#include "line_remesher.h"

namespace zelvar {
namespace {

using LineTask = async::task<detail::UniqueVertexEntries>;

detail::UniqueVertexEntries remesh_one_line_task(RemeshingData<BRep, 3>& data,
                                                 BRepBuilder& output_builder,
                                                 const Line<3>& input_line,
                                                 detail::PointBudget& budget,
                                                 ProgressLogger& logger) {
    detail::LineRemesher remesher{data, output_builder, input_line, &budget};
    remesher.find_ends();
    remesher.remesh();
    const std::vector<Point<3>>& points = remesher.points;
    const auto nb_points = static_cast<index_t>(points.size());
    EdgedCurveBuilder<3>& mesh_builder = *remesher.output_mesh_builder;
    // The output mesh starts empty, so the new vertices are 0 to nb_points - 1.
    mesh_builder.create_vertices(nb_points);
    for (index_t v = 0; v < nb_points; ++v) {
        mesh_builder.set_point(v, points[v]);
    }
    const index_t first_edge = mesh_builder.create_edges(nb_points - 1);
    for (index_t k = 0; k + 1 < nb_points; ++k) {
        mesh_builder.set_edge_vertex(EdgeVertex{first_edge + k, 0}, k);
        mesh_builder.set_edge_vertex(EdgeVertex{first_edge + k, 1}, k + 1);
    }
    // The mesh stays until the call ends, and so does its charge.
    remesher.keep_charge();
    detail::UniqueVertexEntries entries = remesher.unique_vertex_entries();
    logger.increment();
    return entries;
}

void set_unique_vertices_continuation(BRepBuilder& output_builder,
                                      async::task<std::vector<LineTask>> all_lines) {
    std::vector<LineTask> line_tasks = all_lines.get();
    for (LineTask& line_task : line_tasks) {
        // A failed line rethrows here: it and the lines after it get no unique vertex.
        detail::UniqueVertexEntries entries = line_task.get();
        for (auto& [vertex, unique_vertex] : entries) {
            if (unique_vertex == NO_UNIQUE_VERTEX) {
                unique_vertex = output_builder.create_unique_vertex();
            }
            output_builder.set_unique_vertex(std::move(vertex), unique_vertex);
        }
    }
}

template <typename Tasks>
void wait_for_spawned(const Tasks& tasks) {
    for (const auto& line_task : tasks) {
        if (line_task.valid()) {
            line_task.wait();
        }
    }
}

// A line task writes its vertices as 0 to n - 1 and binds every vertex of the mesh, so a line
// that already holds elements would come out corrupted: refuse before anything is written.
void check_output_lines_are_empty(const BRep& output) {
    for (const Line<3>& line : output.lines()) {
        const EdgedCurve<3>& mesh = line.mesh();
        if (mesh.nb_vertices() != 0 || mesh.nb_edges() != 0) {
            throw CorvaneException{"[remesh_lines] Line " + line.id().string() +
                                   " of the output model is not empty (" +
                                   std::to_string(mesh.nb_vertices()) + " vertices, " +
                                   std::to_string(mesh.nb_edges()) +
                                   " edges): every output Line must start from an empty mesh"};
        }
    }
}

}  // namespace

void remesh_lines(RemeshingData<BRep, 3>& data) {
    check_output_lines_are_empty(data.output);
    const index_t nb_lines = data.input.nb_lines();
    // Every line of the call counts against one budget, read once.
    detail::PointBudget budget{detail::large_block_budget()};
    ProgressLogger logger{"Remeshing Lines", nb_lines};
    BRepBuilder output_builder{data.output};
    absl::FixedArray<LineTask, 32> line_tasks(nb_lines);
    auto& pool = async::default_threadpool_scheduler();
    async::task<std::vector<LineTask>> all_lines;
    try {
        index_t i = 0;
        for (const Line<3>& input_line : data.input.lines()) {
            line_tasks.at(i++) =
                async::spawn(pool, [&data, &output_builder, &input_line, &budget, &logger] {
                    return remesh_one_line_task(data, output_builder, input_line, budget, logger);
                });
        }
        all_lines = async::when_all(line_tasks.begin(), line_tasks.end());
    } catch (...) {
        // The tasks already spawned refer to this frame: let them end before it goes.
        wait_for_spawned(line_tasks);
        throw;
    }
    try {
        all_lines
            .then(pool,
                  [&output_builder](async::task<std::vector<LineTask>> finished_lines) {
                      set_unique_vertices_continuation(output_builder, std::move(finished_lines));
                  })
            .get();
    } catch (...) {
        // Only when the continuation could not be attached is the join still pending.
        if (all_lines.valid()) {
            all_lines.wait();
        }
        throw;
    }
}

}  // namespace zelvar
