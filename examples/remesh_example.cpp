// Prepares the remeshing of a sample model and reports what the preparation did; for a BRep it
// then remeshes the output's lines from the background and relaxes them.
//
//   remesh_example [--section] [--resolution N] [--vtk FILE]
//
// The default model is a unit cube whose faces are coarse grids, under a size field that is
// finest at one corner; --section takes a 2 x 2 block of squares instead. --vtk writes the
// background model to FILE and the output model beside it (FILE with "_output" before ".vtk").

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

#include <zelvar/basic/progress_logger.h>
#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/line3d/relax_lines.h>
#include <zelvar/line3d/remesh_lines.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>
#include <zelvar/samples/refinement_measures.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

#include "vtk_writer.h"

namespace {

using namespace zelvar;

// Draws one progress bar per logger on standard error.
class ProgressBar : public ProgressListener {
public:
    void started(const uuid&, const std::string& message, index_t steps) override {
        draw(message, 0, steps);
    }
    void incremented(const uuid&, const std::string& message, index_t current,
                     index_t steps) override {
        draw(message, current, steps);
    }
    void ended(const uuid&, const std::string&, index_t, index_t) override {
        std::lock_guard<std::mutex> lock{mutex_};
        std::cerr << '\n';
    }

private:
    void draw(const std::string& message, index_t current, index_t steps) {
        constexpr int width = 30;
        const int filled = steps == 0 ? width : static_cast<int>(width * current / steps);
        std::lock_guard<std::mutex> lock{mutex_};
        std::cerr << '\r' << message << " [" << std::string(filled, '#')
                  << std::string(width - filled, ' ') << "] " << current << '/' << steps
                  << std::flush;
    }
    std::mutex mutex_;
};

struct Options {
    bool section{false};
    index_t resolution{2};
    std::string vtk;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--section") {
            options.section = true;
        } else if (arg == "--resolution" && i + 1 < argc) {
            options.resolution = static_cast<index_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--vtk" && i + 1 < argc) {
            options.vtk = argv[++i];
        } else {
            std::cerr << "usage: remesh_example [--section] [--resolution N] [--vtk FILE]\n";
            std::exit(arg == "--help" ? 0 : 2);
        }
    }
    return options;
}

// Line vertex count, and the largest ratio of a line edge to the wanted length at its midpoint.
std::pair<index_t, double> line_report(const BRep& model, const Metric<3>& metric) {
    index_t vertices = 0;
    double largest = 0.0;
    for (const auto& line : model.lines()) {
        const auto& mesh = line.mesh();
        vertices += mesh.nb_vertices();
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            largest = std::max(largest,
                               mesh.edge_length(e) / metric.target_length(mesh.edge_barycenter(e)));
        }
    }
    return {vertices, largest};
}

// The rest of the road for a BRep: rebuild the output's lines, then relax them.
void remesh_and_relax_lines(RemeshingData<BRep, 3>& data) {
    const auto start = std::chrono::steady_clock::now();
    remesh_lines(data);
    const auto remeshed = line_report(data.output, data.metric);
    relax_lines(data.output, data.metric);
    const auto relaxed = line_report(data.output, data.metric);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "line vertices:         " << remeshed.first << " after remeshing, "
              << relaxed.first << " after relaxing\n"
              << "largest line edge:     " << remeshed.second << " after remeshing, "
              << relaxed.second << " after relaxing (edge length / wanted length)\n"
              << "lines time:            " << seconds * 1e3 << " ms\n";
}

void remesh_and_relax_lines(RemeshingData<Section, 2>& /*data*/) {}

template <typename Builder, typename Modifier, typename Model, index_t dim>
void run(const Model& input, const Metric<dim>& metric, const Options& options, const char* name) {
    Model output;
    const auto start = std::chrono::steady_clock::now();
    auto data = initialize_remeshing_data<Builder, Modifier, Model, dim>(input, output, metric);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::cout << name << ": " << input.nb_corners() << " corners, " << input.nb_lines()
              << " lines, " << input.nb_surfaces() << " surfaces\n"
              << "triangles before:      " << samples::nb_live_polygons(input) << '\n'
              << "triangles after:       " << samples::nb_live_polygons(data.background) << '\n'
              << "largest edge ratio:    " << samples::largest_split_ratio(data.background, metric)
              << " (longest edge / twice the wanted length; at most 1 after preparation)\n"
              << "output components:     " << output.nb_corners() << " corners, "
              << output.nb_lines() << " lines, " << output.nb_surfaces() << " surfaces\n"
              << "time:                  " << seconds * 1e3 << " ms\n";
    remesh_and_relax_lines(data);
    if (!options.vtk.empty()) {
        std::string output_path = options.vtk;
        const auto dot = output_path.rfind(".vtk");
        output_path.insert(dot == std::string::npos ? output_path.size() : dot, "_output");
        example::write_vtk(data.background, options.vtk);
        example::write_vtk(output, output_path);
        std::cout << "wrote " << options.vtk << " and " << output_path << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    ProgressLogger::set_listener(std::make_shared<ProgressBar>());
    try {
        if (options.section) {
            const Section input = samples::make_square_blocks(2, 2, options.resolution);
            const samples::GradedSizeField<2> metric{Point2D{{0, 0}}, 0.02, 0.15, 0.4};
            run<SectionBuilder, SectionGeometricModifier>(input, metric, options,
                                                          "section of 2 x 2 squares");
        } else {
            const BRep input = samples::make_cube(options.resolution);
            const samples::GradedSizeField<3> metric{Point3D{{0, 0, 0}}, 0.01, 0.15, 0.3};
            run<BRepBuilder, BRepGeometricModifier>(input, metric, options, "unit cube");
        }
    } catch (const std::exception& error) {
        std::cerr << "remesh_example: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
