#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <absl/strings/str_cat.h>

#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/line3d/relax_lines.h>
#include <zelvar/line3d/remesh_lines.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/size_fields.h>

#include "relax_test_support.h"

namespace zelvar {
namespace {

constexpr double PI = 3.141592653589793;

// A line of the table: its points and edges as make_lines_model takes them, and the vertices
// that take the unique vertex of another vertex of the line (vertex, the other vertex).
struct Shape {
    const char* name;
    test::LineDescription line;
    std::vector<std::pair<index_t, index_t>> shared;
};

Point<3> on_circle(const Point<3>& centre, double radius, double angle) {
    return centre + Point<3>{{radius * std::cos(angle), radius * std::sin(angle), 0}};
}

// Points of a circle from the given angle, `segments` of them, the first repeated at the end
// when `repeat_first`.
std::vector<Point<3>> circle(const Point<3>& centre, double radius, double from, index_t segments,
                             bool repeat_first) {
    std::vector<Point<3>> points;
    for (index_t k = 0; k < segments; ++k) {
        points.push_back(on_circle(centre, radius, from + 2 * PI * k / segments));
    }
    if (repeat_first) {
        points.push_back(points.front());
    }
    return points;
}

// Circles of radius 0.8 (length about 5); the figure-eight's lobes have radius 0.5.
std::vector<Shape> shapes() {
    const Point<3> origin{{0, 0, 0}};
    std::vector<Shape> result;
    {
        std::vector<Point<3>> arc;
        for (index_t k = 0; k <= 6; ++k) {
            arc.push_back(on_circle(origin, 0.8, PI * k / 6));
        }
        result.push_back({"open line", {arc, {0, 6}, {}}, {}});
    }
    const std::vector<Point<3>> closed_chain = circle(origin, 0.8, 0, 12, true);
    result.push_back({"closed line with one corner", {closed_chain, {0}, {}}, {{12, 0}}});
    result.push_back({"closed chain without corner", {closed_chain, {}, {}}, {}});
    {
        std::vector<std::pair<index_t, index_t>> loop;
        for (index_t v = 0; v < 12; ++v) {
            loop.emplace_back(v, (v + 1) % 12);
        }
        result.push_back(
            {"closed loop without corner", {circle(origin, 0.8, 0, 12, false), {}, loop}, {}});
    }
    {
        // A stem up to the junction at the origin, then a loop back to it whose free end takes
        // the junction's unique vertex.
        std::vector<Point<3>> points{Point<3>{{0, -1.6, 0}}, Point<3>{{0, -0.8, 0}}};
        for (const Point<3>& point : circle(Point<3>{{0.8, 0, 0}}, 0.8, PI, 12, true)) {
            points.push_back(point);
        }
        points.back() = origin;
        points[2] = origin;
        result.push_back({"P line", {points, {0}, {}}, {{14, 2}}});
    }
    {
        // Two lobes through the origin; the start, the crossing and the end share one unique
        // vertex.
        std::vector<Point<3>> points = circle(Point<3>{{0.5, 0, 0}}, 0.5, PI, 8, false);
        for (const Point<3>& point : circle(Point<3>{{-0.5, 0, 0}}, 0.5, 0, 8, false)) {
            points.push_back(point);
        }
        points.push_back(origin);
        points[0] = origin;
        points[8] = origin;
        result.push_back({"figure-eight", {points, {}, {}}, {{8, 0}, {16, 0}}});
    }
    return result;
}

BRep make_shape(const Shape& shape) {
    return test::make_line_model(shape.line, shape.shared);
}

struct Field {
    const char* name;
    std::function<std::unique_ptr<Metric<3>>()> make;
};

std::vector<Field> fields() {
    return {
        {"constant, fine", [] { return std::make_unique<samples::ConstantSizeField<3>>(0.3); }},
        {"constant, larger than the line",
         [] { return std::make_unique<samples::ConstantSizeField<3>>(10.0); }},
        {"graded, fine to coarse",
         [] {
             return std::make_unique<samples::GradedSizeField<3>>(Point<3>{{0.8, 0.5, 0}}, 0.05,
                                                                  1.5, 10.0);
         }},
        {"graded, larger than the line",
         [] {
             return std::make_unique<samples::GradedSizeField<3>>(Point<3>{{0, 0, 0}}, 4.0, 2.0,
                                                                  20.0);
         }},
    };
}

// What is wrong with the model's lines after a step: the model checker's findings, and every
// line whose ends meet (a mesh loop, or two free ends on one unique vertex or at one point) with
// fewer than three edges or an edge of length 0.
std::string problems_after(const BRep& model, const std::string& step) {
    std::string problems;
    const samples::ModelCheckReport report = samples::check_model(model);
    if (!report.valid()) {
        absl::StrAppend(&problems, step, ": ", report.string(), "\n");
    }
    for (const Line<3>& line : model.lines()) {
        const EdgedCurve<3>& mesh = line.mesh();
        std::vector<index_t> free_ends;
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            if (mesh.edges_around_vertex(v).size() == 1) {
                free_ends.push_back(v);
            }
        }
        const auto unique_vertex = [&model, &line](index_t v) {
            return model.unique_vertex({line.component_id(), v});
        };
        const bool loop = free_ends.empty() && test::nb_live_edges(line) > 0;
        const bool ends_meet =
            free_ends.size() == 2 && (unique_vertex(free_ends[0]) == unique_vertex(free_ends[1]) ||
                                      mesh.point(free_ends[0]) == mesh.point(free_ends[1]));
        if (!loop && !ends_meet) {
            continue;
        }
        if (test::nb_live_edges(line) < 3) {
            absl::StrAppend(&problems, step, ": a closed line has ", test::nb_live_edges(line),
                            " edges\n");
        }
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            if (!mesh.is_edge_retired(e) && !(mesh.edge_length(e) > 0)) {
                absl::StrAppend(&problems, step, ": edge ", e, " of a closed line has length ",
                                mesh.edge_length(e), "\n");
            }
        }
    }
    return problems;
}

std::string run_pipeline(const Shape& shape, const Field& field) {
    const BRep input = make_shape(shape);
    const std::unique_ptr<Metric<3>> metric = field.make();
    std::string problems = problems_after(input, "input");
    BRep output;
    RemeshingData<BRep, 3> data =
        initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(input, output,
                                                                               *metric);
    problems += problems_after(data.background, "prepared background");
    problems += problems_after(output, "prepared output");
    remesh_lines(data);
    problems += problems_after(output, "remesh_lines");
    relax_lines(output, *metric);
    problems += problems_after(output, "relax_lines");
    return problems;
}

// Every shape under every field through the preparation, the remeshing and the relaxation with
// the size field. The relaxation has no iteration bound of its own, so each case runs in a
// child process under a time limit.
TEST(LineShapes, ClosedLinesKeepTheirShapeThroughRemeshingAndRelaxation) {
    for (const Shape& shape : shapes()) {
        for (const Field& field : fields()) {
            SCOPED_TRACE(absl::StrCat(shape.name, ", ", field.name));
            test::expect_sound_in_child([&shape, &field] { return run_pipeline(shape, field); });
        }
    }
}

}  // namespace
}  // namespace zelvar
