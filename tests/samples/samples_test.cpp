/*
 * Checks the sample models and the model checker used by the other tests. Each sample is built and
 * compared with its expected counts of corners, lines, surfaces and unique vertices and with its
 * area and line length. It is then checked and copied. Further tests look at the structure of
 * single samples and at the size fields. Broken cases damage a sound reference grid in one way
 * each and expect the checker's report to name the damage.
 */
#include <cmath>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

namespace zelvar {
namespace {

using ::testing::HasSubstr;

constexpr double PI = 3.14159265358979323846;

struct SampleCase {
    std::string name;
    std::function<BRep()> make;
    index_t corners;
    index_t lines;
    index_t surfaces;
    index_t unique_vertices;
    double area;
    double length;
};

// Annulus of n segments between radii 1 and 0.5, as polygons.
double annulus_area(index_t n) {
    return 0.5 * n * std::sin(2 * PI / n) * (1.0 - 0.25);
}
double circles_length(index_t n) {
    // A regular n-gon of radius r has perimeter 2 n r sin(π/n); radii 1 and 0.5 together give the
    // factor 1.5.
    return 2.0 * n * std::sin(PI / n) * 1.5;
}

// Closed cylinder of n segments, radius 0.5 and height 1: the side, two caps; two circles and
// the seam.
double cylinder_area(index_t n) {
    // The side is n rectangles of height 1 and chord 2 · 0.5 · sin(π/n), giving n sin(π/n); the
    // two caps add 2 · 0.5 · n · 0.25 · sin(2π/n).
    return n * std::sin(PI / n) + n * 0.25 * std::sin(2 * PI / n);
}
double cylinder_lines_length(index_t n) {
    // Two circles of radius 0.5 give 2 n sin(π/n) together, and the seam adds its length 1.
    return 2.0 * n * std::sin(PI / n) + 1.0;
}

// For cube 4 the count is 8 + 12 · 3 + 6 · 9 = 98, and at size 2 each face has area 4 and each
// line length 2, giving 24 and 24; fins use the same pattern, and the squares have (4 + 1)^2 = 25
// and (5 + 1)^2 = 36 unique vertices.
std::vector<SampleCase> sample_cases() {
    // cube: 8 corners, 12 lines of n - 1 inner points, 6 faces of (n - 1)^2 inner points.
    return {
        {"cube 1", [] { return samples::make_cube(1); }, 8, 12, 6, 8, 6.0, 12.0},
        {"cube 4", [] { return samples::make_cube(4); }, 8, 12, 6, 8 + 12 * 3 + 6 * 9, 6.0, 12.0},
        {"cube 3 of size 2", [] { return samples::make_cube(3, 2.0); }, 8, 12, 6,
         8 + 12 * 2 + 6 * 4, 24.0, 24.0},
        {"closed lines 16", [] { return samples::make_closed_lines(16); }, 1, 2, 1, 16 * 3,
         annulus_area(16), circles_length(16)},
        {"cylinder 12", [] { return samples::make_cylinder(12); }, 2, 3, 3, 4 * 12 + 2,
         cylinder_area(12), cylinder_lines_length(12)},
        {"fins 3", [] { return samples::make_fins(3); }, 8, 10, 3, 8 + 10 * 2 + 3 * 4, 3.0, 10.0},
        {"polygonal square 4", [] { return samples::make_polygonal_square(4); }, 4, 4, 1, 25, 1.0,
         4.0},
        {"reference grid 5", [] { return samples::make_reference_grid(5); }, 4, 4, 1, 36, 1.0, 4.0},
    };
}

TEST(Samples, HaveTheirShapeAndPassTheChecker) {
    for (const auto& c : sample_cases()) {
        SCOPED_TRACE(c.name);
        const BRep model = c.make();
        EXPECT_EQ(model.nb_corners(), c.corners);
        EXPECT_EQ(model.nb_lines(), c.lines);
        EXPECT_EQ(model.nb_surfaces(), c.surfaces);
        EXPECT_EQ(model.nb_unique_vertices(), c.unique_vertices);
        EXPECT_NEAR(samples::total_surface_area(model), c.area, 1e-12);
        EXPECT_NEAR(samples::total_line_length(model), c.length, 1e-12);
        const auto report = samples::check_model(model);
        EXPECT_TRUE(report.valid()) << report.string();

        // The builder's copy must also pass the checker and keep the area.
        BRep copy;
        BRepBuilder{copy}.copy(model);
        const auto copy_report = samples::check_model(copy);
        EXPECT_TRUE(copy_report.valid()) << copy_report.string();
        EXPECT_NEAR(samples::total_surface_area(copy), c.area, 1e-12);
    }
}

TEST(Samples, CubeFacesAreGridsOfTrianglesAndLinesHaveResolutionEdges) {
    const index_t n = 5;
    const BRep model = samples::make_cube(n);
    for (const auto& surface : model.surfaces()) {
        // Reads the mesh as triangles; the polygonal square test shows this throws std::bad_cast
        // for other meshes.
        const auto& mesh = surface.mesh<TriangulatedSurface<3>>();
        // n by n cells of two triangles each: 50 triangles and 36 vertices for n = 5.
        EXPECT_EQ(mesh.nb_polygons(), 2 * n * n);
        EXPECT_EQ(mesh.nb_vertices(), (n + 1) * (n + 1));
        EXPECT_NEAR(samples::surface_area(surface), 1.0, 1e-12);
        EXPECT_EQ(model.nb_boundaries(surface.id()), 4U);
    }
    for (const auto& line : model.lines()) {
        EXPECT_EQ(line.mesh().nb_edges(), n);
        EXPECT_EQ(model.nb_boundaries(line.id()), 2U);
        EXPECT_EQ(model.nb_incidences(line.id()), 2U);
        EXPECT_FALSE(model.is_closed(line));
        EXPECT_NEAR(samples::line_length(line), 1.0, 1e-12);
    }
    // Each corner is shared by three lines and three faces.
    for (const auto& corner : model.corners()) {
        const index_t u = model.unique_vertex({corner.component_id(), 0});
        EXPECT_EQ(model.mesh_component_vertices(u, ComponentType{"Line"}).size(), 3U);
        EXPECT_EQ(model.mesh_component_vertices(u, ComponentType{"Surface"}).size(), 3U);
        EXPECT_EQ(model.nb_incidences(corner.id()), 3U);
    }
}

TEST(Samples, ClosedLinesAreClosedInTheirTwoWays) {
    const BRep model = samples::make_closed_lines(12);
    index_t with_corner = 0;
    for (const auto& line : model.lines()) {
        EXPECT_TRUE(model.is_closed(line));
        if (model.nb_boundaries(line.id()) == 1) {
            ++with_corner;
            // Open chain whose two ends sit on the corner.
            EXPECT_EQ(line.mesh().nb_vertices(), 13U);
            const auto& corner = *model.boundaries(line).begin();
            const index_t u = model.unique_vertex({corner.component_id(), 0});
            // The chain's first and last vertices, 0 and 12, both bind to the corner's unique
            // vertex, which closes the line.
            EXPECT_EQ(model.mesh_component_vertices(u, line.id()), (std::vector<index_t>{0, 12}));
        } else {
            EXPECT_EQ(model.nb_boundaries(line.id()), 0U);
            // A loop without a corner has as many edges as vertices.
            EXPECT_EQ(line.mesh().nb_vertices(), line.mesh().nb_edges());
        }
    }
    EXPECT_EQ(with_corner, 1U);
}

TEST(Samples, CylinderSeamLiesInsideTheSide) {
    const BRep model = samples::make_cylinder(8);
    index_t circles = 0;
    for (const auto& line : model.lines()) {
        if (model.is_closed(line)) {
            ++circles;
            EXPECT_EQ(line.mesh().nb_edges(), 8U);
            EXPECT_EQ(model.nb_incidences(line.id()), 2U);
        } else {
            // The seam is an open line of 2 edges, embedded in the side surface rather than
            // bounding any surface.
            EXPECT_EQ(line.mesh().nb_edges(), 2U);
            EXPECT_EQ(model.nb_incidences(line.id()), 0U);
            EXPECT_EQ(model.nb_embeddings(line.id()), 1U);
        }
    }
    EXPECT_EQ(circles, 2U);
}

TEST(Samples, FinsShareOneLineBetweenThreeSurfaces) {
    const BRep model = samples::make_fins(4);
    index_t shared = 0;
    for (const auto& line : model.lines()) {
        if (model.nb_incidences(line.id()) == 3) {
            ++shared;
        } else {
            EXPECT_EQ(model.nb_incidences(line.id()), 1U);
        }
    }
    EXPECT_EQ(shared, 1U);
}

TEST(Samples, SectionBlocksShareTheirLines) {
    // Four surfaces of total area 1 and 12 lines of total length 6 mean squares and lines of size
    // 0.5 on a 3 by 3 grid of corners.
    const Section model = samples::make_square_blocks(2, 2, 3, 0.5);
    EXPECT_EQ(model.nb_corners(), 9U);
    EXPECT_EQ(model.nb_lines(), 12U);
    EXPECT_EQ(model.nb_surfaces(), 4U);
    EXPECT_NEAR(samples::total_surface_area(model), 1.0, 1e-12);
    EXPECT_NEAR(samples::total_line_length(model), 6.0, 1e-12);
    index_t inner = 0;
    for (const auto& line : model.lines()) {
        // Counts the lines with two incident surfaces, which must be the 4 between blocks.
        inner += model.nb_incidences(line.id()) == 2 ? 1 : 0;
    }
    EXPECT_EQ(inner, 4U);
    const auto report = samples::check_model(model);
    EXPECT_TRUE(report.valid()) << report.string();
}

TEST(Samples, PolygonalSquareIsNotTriangulated) {
    const BRep model = samples::make_polygonal_square(3);
    const auto& surface = *model.surfaces().begin();
    EXPECT_THROW(surface.mesh<TriangulatedSurface<3>>(), std::bad_cast);
    EXPECT_EQ(surface.mesh().nb_polygons(), 9U);
    EXPECT_EQ(surface.mesh().nb_polygon_vertices(0), 4U);
}

TEST(SizeFields, ConstantAndGraded) {
    const samples::ConstantSizeField<3> constant{0.25};
    EXPECT_EQ(constant.target_length(Point<3>{{4, 5, 6}}), 0.25);
    const samples::GradedSizeField<2> graded{Point<2>{{1, 1}}, 0.1, 0.5, 1.0};
    // The expectations fit 0.1 at the centre growing by 0.5 per unit of distance up to 1.0:
    // distance 1 gives 0.6, and distance 5 would give 2.6 but yields 1.0.
    EXPECT_DOUBLE_EQ(graded.target_length(Point<2>{{1, 1}}), 0.1);
    EXPECT_DOUBLE_EQ(graded.target_length(Point<2>{{4, 5}}), 1.0);
    EXPECT_DOUBLE_EQ(graded.target_length(Point<2>{{1, 2}}), 0.6);
}

// Deliberately broken models: each case breaks one thing and names the problem expected.
struct BrokenCase {
    std::string name;
    std::function<void(BRep&)> breaks;
    std::string problem;
};

std::vector<BrokenCase> broken_cases() {
    return {
        {"surface vertex bound to a far unique vertex",
         [](BRep& model) {
             const auto& surface = *model.surfaces().begin();
             // Rebinds surface vertex 0 to the last unique vertex; the case expects the checker to
             // report that unique vertex as spread.
             BRepBuilder{model}.set_unique_vertex({surface.component_id(), 0},
                                                  model.nb_unique_vertices() - 1);
         },
         "unique vertex spread"},
        {"line lying in a surface across its triangles",
         [](BRep& model) {
             // The reference grid's diagonals run from (i, j) to (i + 1, j + 1); a line along
             // the other diagonal of the first cell is no surface edge.
             BRepBuilder builder{model};
             const auto& surface = *model.surfaces().begin();
             const auto& mesh = surface.mesh();
             index_t a = NO_ID;
             index_t b = NO_ID;
             // With grid spacing 0.2, a is the vertex at (0.2, 0) and b the one at (0, 0.2).
             for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                 const auto& p = mesh.point(v).values();
                 if (p[0] > 0.15 && p[0] < 0.25 && p[1] < 1e-9) {
                     a = v;
                 }
                 if (p[0] < 1e-9 && p[1] > 0.15 && p[1] < 0.25) {
                     b = v;
                 }
             }
             const uuid line = builder.add_line();
             auto line_mesh = builder.line_mesh_builder(line);
             line_mesh->create_point(mesh.point(a));
             line_mesh->create_point(mesh.point(b));
             line_mesh->create_edge(0, 1);
             const auto component = model.line(line).component_id();
             // Both ends bind to the surface's unique vertices and the line is declared internal
             // to the surface, so the checker looks for its edge among the surface's edges.
             builder.set_unique_vertex({component, 0},
                                       model.unique_vertex({surface.component_id(), a}));
             builder.set_unique_vertex({component, 1},
                                       model.unique_vertex({surface.component_id(), b}));
             builder.add_line_surface_internal_relationship(line, surface.id());
         },
         "line edge missing in surface"},
        {"line vertex left unbound",
         [](BRep& model) {
             const auto& line = *model.lines().begin();
             // Vertex 1 of the first line loses its unique vertex.
             BRepBuilder{model}.unset_unique_vertex({line.component_id(), 1});
         },
         "unbound vertex"},
        {"retired triangle",
         [](BRep& model) {
             BRepBuilder{model}
                 .surface_mesh_builder(model.surfaces().begin()->id())
                 ->retire_polygon(0);
         },
         "retired polygon"},
        {"one-sided adjacency",
         [](BRep& model) {
             BRepBuilder{model}
                 .surface_mesh_builder(model.surfaces().begin()->id())
                 ->set_polygon_adjacent({0, 1}, NO_ID);
         },
         "missing adjacency"},
        {"vertex deleted without updating the unique vertices",
         [](BRep& model) {
             const auto& line = *model.lines().begin();
             auto mesh = BRepBuilder{model}.line_mesh_builder(line.id());
             // Swaps vertices 0 and 1 of the line's six-vertex mesh without touching the unique
             // vertices, whose lists then name the wrong mesh vertices.
             mesh->permute_vertices(std::vector<index_t>{1, 0, 2, 3, 4, 5});
         },
         "reverse list mismatch"},
    };
}

TEST(ModelChecker, FindsWhatWasBroken) {
    for (const auto& c : broken_cases()) {
        SCOPED_TRACE(c.name);
        BRep model = samples::make_reference_grid(5);
        // The unbroken grid must pass first, so a failure afterwards comes from the damage.
        ASSERT_TRUE(samples::check_model(model).valid());
        c.breaks(model);
        const auto report = samples::check_model(model);
        EXPECT_FALSE(report.valid());
        EXPECT_THAT(report.string(), HasSubstr(c.problem));
    }
}

TEST(ModelChecker, RetiredElementsMayBeAllowedBeforeAClean) {
    BRep model = samples::make_reference_grid(3);
    const uuid surface = model.surfaces().begin()->id();
    auto mesh = BRepBuilder{model}.surface_mesh_builder(surface);
    // A triangle of the middle cell: its vertices keep one fan of live triangles each.
    mesh->retire_polygon(8);
    samples::ModelCheckOptions before_clean;
    before_clean.allow_retired_elements = true;
    EXPECT_TRUE(samples::check_model(model, before_clean).valid())
        << samples::check_model(model, before_clean).string();
    // Without the option, the same retired triangle makes the model invalid.
    EXPECT_FALSE(samples::check_model(model).valid());
    // Grid 3 has 9 cells of area 1/9, each split into 2 triangles, so the one retired triangle
    // removes 1/18 from the area.
    EXPECT_NEAR(samples::total_surface_area(model), 1.0 - 1.0 / 18, 1e-12);
}

}  // namespace
}  // namespace zelvar
