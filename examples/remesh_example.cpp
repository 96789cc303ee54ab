// Prepares the remeshing of a sample model and reports what the preparation did; for a BRep it
// then remeshes the output's lines from the background and relaxes them. Run with --help for the
// options.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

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
namespace fs = std::filesystem;

// Builds a sample model, prepares its remeshing under a graded size field, reports counts and
// timings, and exits with status 0, 1 or 2. main first calls parse, which collects the flags,
// checks --resolution against a memory-derived ceiling and checks both VTK paths, so a bad command
// line fails before any model is built. main then installs a ProgressBar listener, builds the
// section or the cube, and hands it to run. run calls initialize_remeshing_data and prints the
// report. It then calls the remesh_and_relax_lines overload for the model type, where only the
// BRep one does work, and writes the VTK files last.
constexpr const char* USAGE = R"(usage: remesh_example [--section] [--resolution N] [--vtk FILE]

Builds a sample model, prepares its remeshing under a size field that is finest at one corner
(the background: a copy whose surface triangles are split until no longest edge is more than
twice the wanted length), and prints what the preparation did. For the 3D model it then
remeshes the output model's lines from the background and relaxes them.

options:
  --section         take the 2D model, a 2 x 2 block of unit squares, instead of the 3D unit
                    cube; its lines are not remeshed (the line remesher serves 3D models only)
  --resolution N    cells per side of each cube face or square, each cell cut in two triangles
                    (default 2); from 1 up to what fits in this machine's memory, which an
                    out-of-range value reports
  --vtk FILE        write the background model to FILE and the output model to FILE's name
                    with "_output" before its extension (model.vtk -> model_output.vtk), as
                    legacy VTK files; both are checked before any work
  -h, --help        print this help and exit

Exit status: 0 on success, 1 when the run or a file write fails, 2 for a bad command line.
)";

// A bad command line: reported with a pointer to --help, exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parsed settings; vtk_output is set by parse from vtk and stays empty whenever vtk is empty, so
// run tests only vtk.
struct Options {
    bool section{false};
    index_t resolution{2};
    fs::path vtk;
    fs::path vtk_output;
};

// Surfaces of the sample model: the cube's faces or the block's squares.
index_t nb_patches(bool section) {
    // The section is 2 x 2 squares and the cube has six faces; max_resolution and
    // announce_building multiply by this count, at two triangles per cell.
    return section ? 4 : 6;
}

// The largest resolution whose run fits in memory: the machine's physical memory, or the
// address-space limit when that is lower, at 700 bytes per input triangle (a run of the cube
// with its VTK files was measured at about 560 bytes of address space per input triangle: the
// input, its refined background copy, the writer's tables, the pool's stacks). Also keeps every
// count within 32-bit indices.
index_t max_resolution(bool section) {
    // Physical memory is pages times page size. With 16 GiB (17179869184 bytes), the cube gives
    // 17179869184 / (700 * 12) ≈ 2045222, whose square root makes the ceiling 1430.
    double bytes =
        static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    rlimit limit{};
    // When getrlimit fails or reports no limit, only physical memory bounds the result.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        bytes = std::min(bytes, static_cast<double>(limit.rlim_cur));
    }
    constexpr double BYTES_PER_TRIANGLE = 700.0;
    const double triangles_per_cell = 2.0 * nb_patches(section);
    const double by_memory = std::sqrt(bytes / (BYTES_PER_TRIANGLE * triangles_per_cell));
    constexpr double BY_INDICES = 46340.0;  // 2 n^2 triangles of one surface below 2^32
    // Truncates toward zero and never goes below 1, so resolution 1 is always accepted even on a
    // tiny machine.
    return static_cast<index_t>(std::max(1.0, std::min(by_memory, BY_INDICES)));
}

bool is_option(const std::string& arg) {
    // A single dash other than "-h" is not an option here, so "-5" reaches parse_resolution as a
    // value and fails there, and "-x" is accepted as a --vtk file name.
    return arg.rfind("--", 0) == 0 || arg == "-h";
}

// The value that follows option `name`, which must not be missing or another option.
std::string value_of(int argc, char** argv, int& i, const std::string& name,
                     const std::string& wanted) {
    // The option was the last argument, so no value follows it.
    if (i + 1 >= argc) {
        throw UsageError{name + " needs a value: " + wanted};
    }
    // Advancing the caller's index makes parse's loop skip the value it consumed.
    const std::string value = argv[++i];
    if (is_option(value)) {
        throw UsageError{name + " needs a value: " + wanted + "; got the option '" + value + "'"};
    }
    return value;
}

index_t parse_resolution(const std::string& text, index_t largest) {
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    // from_chars accepts no leading spaces, '+' or '-', and sets an error when the number
    // overflows 64 bits. Checking ptr against end rejects trailing text, so "3x" fails, and "0"
    // fails the lower bound.
    const auto parsed = std::from_chars(text.data(), end, value);
    if (parsed.ec != std::errc{} || parsed.ptr != end || value < 1 || value > largest) {
        throw UsageError{"--resolution takes a whole number from 1 to " + std::to_string(largest) +
                         " (the largest model that fits in memory); got '" + text + "'"};
    }
    return static_cast<index_t>(value);
}

// FILE's name with "_output" between its stem and its extension, in FILE's folder.
fs::path output_path_of(const fs::path& file) {
    // Only the last extension moves: "out/a.b.vtk" becomes "out/a.b_output.vtk", and "mesh" with
    // no extension becomes "mesh_output".
    return file.parent_path() / (file.stem().string() + "_output" + file.extension().string());
}

// Throws unless `file` names a file that can be created or overwritten.
void check_writable(const fs::path& file) {
    const std::string quoted = "'" + file.string() + "'";
    const fs::path name = file.filename();
    // A path ending in a separator, such as "dir/", has an empty filename.
    if (name.empty() || name == "." || name == "..") {
        throw UsageError{"--vtk: " + quoted + " names a folder, not a file"};
    }
    // A bare name has no parent, so the current folder is checked.
    const fs::path folder = file.parent_path().empty() ? fs::path{"."} : file.parent_path();
    std::error_code error;
    // The error_code overloads do not throw, so a failed status query counts as "not a folder" and
    // gets reported.
    if (!fs::is_directory(folder, error)) {
        throw UsageError{"--vtk: cannot write " + quoted + ": '" + folder.string() +
                         (fs::exists(folder, error) ? "' is not a folder" : "' does not exist")};
    }
    if (fs::is_directory(file, error)) {
        throw UsageError{"--vtk: cannot write " + quoted + ": it is a folder"};
    }
    const bool exists = fs::exists(file, error);
    // An existing file must itself be writable, and a new one needs write permission on its
    // folder. access sets errno, which becomes the message.
    if (access((exists ? file : folder).c_str(), W_OK) != 0) {
        throw UsageError{"--vtk: cannot write " + quoted + ": " +
                         std::error_code{errno, std::generic_category()}.message()};
    }
}

// Parses the command line; sets `help` instead when the help is asked for.
Options parse(int argc, char** argv, bool& help) {
    Options options;
    std::string resolution;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help wins at once: the arguments after it are not parsed, so even bad ones cannot fail.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return options;
        }
        if (arg == "--section") {
            options.section = true;
        } else if (arg == "--resolution") {
            resolution = value_of(argc, argv, i, arg, "a whole number of cells per side");
        } else if (arg == "--vtk") {
            const std::string file = value_of(argc, argv, i, arg, "a file name");
            if (file.empty()) {
                throw UsageError{"--vtk needs a value: a file name; got an empty one"};
            }
            options.vtk = file;
        } else if (arg.rfind("-", 0) == 0) {
            throw UsageError{"unknown option '" + arg + "'"};
        } else {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
    }
    // Checked once all options are known: the range depends on the model.
    if (!resolution.empty()) {
        options.resolution = parse_resolution(resolution, max_resolution(options.section));
    }
    if (!options.vtk.empty()) {
        options.vtk_output = output_path_of(options.vtk);
        // Both files are checked here, before any model building, so a bad path costs no work.
        check_writable(options.vtk);
        check_writable(options.vtk_output);
    }
    return options;
}

// Draws one progress bar per logger on standard error.
class ProgressBar : public ProgressListener {
public:
    // Resetting drawn_ lets a new logger's bar start from zero, because draw would otherwise drop
    // every step below the last logger's count.
    void started(const uuid&, const std::string& message, index_t steps) override {
        {
            std::lock_guard<std::mutex> lock{mutex_};
            drawn_ = 0;
        }
        draw(message, 0, steps);
    }
    void incremented(const uuid&, const std::string& message, index_t current,
                     index_t steps) override {
        draw(message, current, steps);
    }
    // The bar is redrawn in place with '\r', so the newline keeps the next output from overwriting
    // it.
    void ended(const uuid&, const std::string&, index_t, index_t) override {
        std::lock_guard<std::mutex> lock{mutex_};
        std::cerr << '\n';
    }

private:
    void draw(const std::string& message, index_t current, index_t steps) {
        constexpr int width = 30;
        // Computed before locking. Zero steps draws a full bar. With 7 of 20 steps, 30 * 7 / 20
        // gives 10 filled cells.
        const int filled = steps == 0 ? width : static_cast<int>(width * current / steps);
        std::lock_guard<std::mutex> lock{mutex_};
        // Pool threads report their increments concurrently and may arrive out of order: the bar
        // only grows.
        if (current < drawn_) {
            return;
        }
        drawn_ = current;
        std::cerr << '\r' << message << " [" << std::string(filled, '#')
                  << std::string(width - filled, ' ') << "] " << current << '/' << steps
                  << std::flush;
    }
    std::mutex mutex_;
    index_t drawn_{0};
};

class Stopwatch {
public:
    // Time since construction; there is no reset, so each phase uses a fresh Stopwatch.
    double milliseconds() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_{std::chrono::steady_clock::now()};
};

// Line vertex count, and the largest ratio of a line edge to the wanted length at its midpoint.
std::pair<index_t, double> line_report(const BRep& model, const Metric<3>& metric) {
    index_t vertices = 0;
    double largest = 0.0;
    // Sums each line's own mesh. An empty model or lines without edges give {0, 0}.
    for (const auto& line : model.lines()) {
        const auto& mesh = line.mesh();
        vertices += mesh.nb_vertices();
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            // A ratio of 1 means the edge has exactly the wanted length at its midpoint.
            largest = std::max(largest,
                               mesh.edge_length(e) / metric.target_length(mesh.edge_barycenter(e)));
        }
    }
    return {vertices, largest};
}

void report_output(const BRep& output) {
    std::cout << "output model:          " << output.nb_corners() << " corners, "
              << output.nb_lines() << " lines, " << output.nb_surfaces()
              << " surfaces copied from the input with their relations; surface meshes stay "
                 "empty (this library does not remesh surfaces)\n";
}

void report_output(const Section& output) {
    std::cout << "output model:          " << output.nb_corners() << " corners, "
              << output.nb_lines() << " lines, " << output.nb_surfaces()
              << " surfaces copied from the input with their relations; line and surface meshes "
                 "stay empty (lines are remeshed for 3D models only, surfaces not at all)\n";
}

// The rest of the road for a BRep: rebuild the output's lines, then relax them.
void remesh_and_relax_lines(RemeshingData<BRep, 3>& data) {
    const Stopwatch remeshing;
    // Only remesh_lines is timed; line_report runs after the stopwatch is read.
    remesh_lines(data);
    const double remeshing_ms = remeshing.milliseconds();
    const auto remeshed = line_report(data.output, data.metric);
    const Stopwatch relaxing;
    // Relaxing changes data.output in place, so the second line_report measures the same lines
    // after relaxing.
    relax_lines(data.output, data.metric);
    const double relaxing_ms = relaxing.milliseconds();
    const auto relaxed = line_report(data.output, data.metric);
    std::cout << "output line vertices:  " << remeshed.first << " after remeshing, "
              << relaxed.first << " after relaxing\n"
              << "largest line edge:     " << remeshed.second << " after remeshing, "
              << relaxed.second
              << " after relaxing (edge length / wanted length at its midpoint; vertices are "
                 "placed one wanted length apart, so 1 is the aim, not a bound)\n"
              << "line remeshing time:   " << remeshing_ms << " ms (remesh_lines)\n"
              << "line relaxing time:    " << relaxing_ms
              << " ms (relax_lines with the size field)\n";
}

// The section does nothing here; overload resolution in run picks this version, so run compiles
// for both model types.
void remesh_and_relax_lines(RemeshingData<Section, 2>& /*data*/) {}

// Builder and Modifier are given explicitly at the call; Model and dim are deduced from input and
// metric.
template <typename Builder, typename Modifier, typename Model, index_t dim>
void run(const Model& input, double building_ms, const Metric<dim>& metric, const Options& options,
         const char* name) {
    // Starts empty and is passed to initialize_remeshing_data, then reported and written as the
    // output VTK file.
    Model output;
    const Stopwatch preparing;
    // The stopwatch covers only this call, so the times printed below exclude the reporting.
    auto data = initialize_remeshing_data<Builder, Modifier, Model, dim>(input, output, metric);
    const double preparing_ms = preparing.milliseconds();

    std::cout << name << ": " << input.nb_corners() << " corners, " << input.nb_lines()
              << " lines, " << input.nb_surfaces() << " surfaces, resolution " << options.resolution
              << '\n'
              << "model building time:   " << building_ms << " ms (the sample model)\n"
              << "triangles before:      " << samples::nb_live_polygons(input)
              << " (input surfaces)\n"
              << "triangles after:       " << samples::nb_live_polygons(data.background)
              << " (background surfaces, after splitting)\n"
              << "largest edge ratio:    " << samples::largest_split_ratio(data.background, metric)
              << " (longest edge / twice the wanted length at its midpoint; at most 1 after "
                 "preparation)\n";
    report_output(output);
    std::cout << "preparation time:      " << preparing_ms
              << " ms (initialize_remeshing_data: splitting the background and copying into "
                 "the output)\n";
    remesh_and_relax_lines(data);
    // Written after all reports; the paths were checked in parse, so a failure here is a write
    // error and leaves status 1.
    if (!options.vtk.empty()) {
        example::write_vtk(data.background, options.vtk.string());
        example::write_vtk(output, options.vtk_output.string());
        std::cout << "wrote " << options.vtk.string() << " (background) and "
                  << options.vtk_output.string() << " (output)\n";
    }
}

// Large models take a while to build, before any progress bar of the library shows.
void announce_building(const char* what, const Options& options) {
    // Computed in 64 bits: at the largest accepted cube resolution, 12 * 46340^2 ≈ 2.6e10 would
    // overflow 32 bits.
    const std::uint64_t triangles =
        std::uint64_t{2} * nb_patches(options.section) * options.resolution * options.resolution;
    // The cube reaches this at resolution 205 (12 * 42025 = 504300), and the section at 250 (8 *
    // 62500).
    if (triangles >= 500000) {
        std::cerr << "building the sample model: " << what << " of " << triangles
                  << " triangles...\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Declared outside the try so that the second try block can still read the parsed options.
    Options options;
    try {
        bool help = false;
        options = parse(argc, argv, help);
        if (help) {
            std::cout << USAGE;
            return 0;
        }
    } catch (const UsageError& error) {
        std::cerr << "remesh_example: " << error.what()
                  << "\nrun remesh_example --help for the options\n";
        return 2;
    }
    // Installed only after parsing succeeds, so a usage error or --help draws no bars.
    ProgressLogger::set_listener(std::make_shared<ProgressBar>());
    try {
        if (options.section) {
            announce_building("2 x 2 squares", options);
            const Stopwatch building;
            // Building is timed here and passed to run, which prints it apart from the preparation
            // time.
            const Section input = samples::make_square_blocks(2, 2, options.resolution);
            const samples::GradedSizeField<2> metric{Point2D{{0, 0}}, 0.02, 0.15, 0.4};
            run<SectionBuilder, SectionGeometricModifier>(input, building.milliseconds(), metric,
                                                          options, "section of 2 x 2 squares");
        } else {
            announce_building("unit cube", options);
            const Stopwatch building;
            const BRep input = samples::make_cube(options.resolution);
            const samples::GradedSizeField<3> metric{Point3D{{0, 0, 0}}, 0.01, 0.15, 0.3};
            run<BRepBuilder, BRepGeometricModifier>(input, building.milliseconds(), metric, options,
                                                    "unit cube");
        }
    } catch (const std::exception& error) {
        std::cerr << "remesh_example: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
