// Prepares one sample model several times in this process and prints its refined background as
// text: every point (bit for bit, as hexadecimal floats), every edge and polygon with its
// corners and neighbours, every vertex's unique vertex, and every unique vertex's list of
// component vertices, with components named by their position in the model (identifiers are
// new in every copy). Fails when two preparations in this process differ. The pool size comes
// from ZELVAR_NUM_THREADS, read when the pool starts, so one process runs one thread count.
//
// Usage: background_dump <cube|fins|section> <runs>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <absl/container/flat_hash_map.h>

#include <zelvar/async/async.h>

#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>
#include <zelvar/samples/refinement_measures.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

#include "dump_difference.h"

namespace {

using namespace zelvar;

template <index_t dim>
void write_point(std::ostringstream& out, const Point<dim>& point) {
    char buffer[40];
    for (local_index_t i = 0; i < dim; ++i) {
        std::snprintf(buffer, sizeof(buffer), " %a", point.value(i));
        out << buffer;
    }
}

void write_index(std::ostringstream& out, index_t value) {
    if (value == NO_ID) {
        out << " -";
    } else {
        out << ' ' << value;
    }
}

template <typename Model>
class Dumper {
public:
    explicit Dumper(const Model& model) : model_(model) {
        index_t position = 0;
        for (const auto& corner : model.corners()) {
            names_.emplace(corner.id(), "C" + std::to_string(position++));
        }
        position = 0;
        for (const auto& line : model.lines()) {
            names_.emplace(line.id(), "L" + std::to_string(position++));
        }
        position = 0;
        for (const auto& surface : model.surfaces()) {
            names_.emplace(surface.id(), "S" + std::to_string(position++));
        }
    }

    std::string dump() {
        out_ << "polygons " << samples::nb_live_polygons(model_) << '\n';
        out_ << "unique_vertices " << model_.nb_unique_vertices() << '\n';
        for (index_t u = 0; u < model_.nb_unique_vertices(); ++u) {
            out_ << 'u' << u;
            for (const auto& vertex : model_.mesh_component_vertices(u)) {
                out_ << ' ' << names_.at(vertex.component.id) << ':' << vertex.vertex;
            }
            out_ << '\n';
        }
        for (const auto& corner : model_.corners()) {
            vertices(corner);
        }
        for (const auto& line : model_.lines()) {
            const auto& mesh = line.mesh();
            vertices(line);
            out_ << "edges " << mesh.nb_edges() << '\n';
            for (index_t e = 0; e < mesh.nb_edges(); ++e) {
                out_ << 'e' << e << (mesh.is_edge_retired(e) ? " retired" : "");
                write_index(out_, mesh.edge_vertices(e)[0]);
                write_index(out_, mesh.edge_vertices(e)[1]);
                out_ << '\n';
            }
        }
        for (const auto& surface : model_.surfaces()) {
            const auto& mesh = surface.mesh();
            vertices(surface);
            out_ << "polygons " << mesh.nb_polygons() << '\n';
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                out_ << 'p' << p << (mesh.is_polygon_retired(p) ? " retired" : "");
                const local_index_t count = mesh.nb_polygon_vertices(p);
                for (local_index_t k = 0; k < count; ++k) {
                    write_index(out_, mesh.polygon_vertex({p, k}));
                }
                out_ << " |";
                for (local_index_t k = 0; k < count; ++k) {
                    write_index(out_, mesh.polygon_adjacent({p, k}));
                }
                out_ << '\n';
            }
        }
        return out_.str();
    }

private:
    template <typename Component>
    void vertices(const Component& component) {
        const auto& mesh = component.mesh();
        const ComponentDescriptor descriptor = component.component_id();
        out_ << names_.at(component.id()) << " vertices " << mesh.nb_vertices() << '\n';
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            out_ << 'v' << v;
            write_point(out_, mesh.point(v));
            write_index(out_, model_.unique_vertex({descriptor, v}));
            out_ << '\n';
        }
    }

    const Model& model_;
    absl::flat_hash_map<uuid, std::string> names_;
    std::ostringstream out_;
};

// The background of one fresh preparation of a fresh sample.
std::string prepare(const std::string& sample) {
    if (sample == "section") {
        const Section input = samples::make_square_blocks(2, 2, 2);
        const samples::ConstantSizeField<2> metric{0.02};
        Section output;
        const auto data =
            initialize_remeshing_data<SectionBuilder, SectionGeometricModifier, Section, 2>(
                input, output, metric);
        return "input " + std::to_string(samples::nb_live_polygons(input)) + '\n' +
               Dumper<Section>{data.background}.dump();
    }
    // A uniform grid under a constant wanted length has many records of equal length, so the
    // order in which they are queued decides the result; the fins, three surfaces on one line,
    // are refined towards that line's end.
    const bool cube = sample == "cube";
    const BRep input = cube ? samples::make_cube(2) : samples::make_fins(2);
    const samples::ConstantSizeField<3> constant{0.03};
    const samples::GradedSizeField<3> graded{Point3D{{0, 0, 0}}, 0.002, 0.1, 0.04};
    const Metric<3>& metric = cube ? static_cast<const Metric<3>&>(constant) : graded;
    BRep output;
    const auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
        input, output, metric);
    return "input " + std::to_string(samples::nb_live_polygons(input)) + '\n' +
           Dumper<BRep>{data.background}.dump();
}

void limit_resources() {
    // A run-away refinement ends here instead of taking the machine's memory or time. The
    // sanitizers reserve far more address space than they use, so they get no memory limit.
#ifndef ZELVAR_TEST_SANITIZED
    const rlim_t bytes = rlim_t{2} << 30;
    const rlimit memory{bytes, bytes};
    setrlimit(RLIMIT_AS, &memory);
#endif
    alarm(300);
}

}  // namespace

int main(int argc, char** argv) {
    limit_resources();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <cube|fins|section> <runs>\n", argv[0]);
        return 2;
    }
    const std::string sample = argv[1];
    if (sample != "cube" && sample != "fins" && sample != "section") {
        std::fprintf(stderr, "unknown sample '%s'\n", argv[1]);
        return 2;
    }
    const int runs = std::atoi(argv[2]);
    if (runs < 1) {
        std::fprintf(stderr, "runs must be positive, got '%s'\n", argv[2]);
        return 2;
    }
    const std::string first = prepare(sample);
    for (int run = 1; run < runs; ++run) {
        const std::string again = prepare(sample);
        if (again != first) {
            std::fprintf(stderr, "run %d differs from run 0 at %s\n", run,
                         test::first_difference(first, again).c_str());
            return 1;
        }
    }
    std::printf("threads %zu\n", async::default_threadpool_scheduler().num_threads());
    std::fwrite(first.data(), 1, first.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
