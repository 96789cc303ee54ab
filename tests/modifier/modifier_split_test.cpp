/*
 * Exercises the modifier's split_edge on sample BRep and Section models. A parameterised test
 * sends many random splits to each sample, including requests on polygons that an earlier split
 * retired. After every split it checks the returned info against the meshes through
 * check_split_info and check_side. At the end it cleans the model and compares its area and length
 * with the starting values. Targeted tests then check the order of touched surfaces, a line shared
 * by three surfaces, an inner edge, requests that must change nothing and requests that must
 * throw.
 */
#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "modifier_test_support.h"

namespace zelvar {
namespace test {
namespace {

// The pairs of a split side: new polygons live and holding the new vertex, retired ones retired.
template <index_t dim>
void check_side(const SurfaceMesh<dim>& mesh, const SplitPolygonEdgeSide& side,
                const Point<dim>& point) {
    // Each pair is (new polygon, retired polygon), and every pair on a side names the side's own
    // edge polygon as the one replaced, so one retired polygon can yield several new ones.
    for (const auto& pair : side.polygons) {
        EXPECT_NE(pair.first, pair.second);
        EXPECT_EQ(pair.second, side.edge.polygon_id);
        // ASSERT returns from this helper before an out-of-range index is used on the mesh below.
        ASSERT_LT(pair.first, mesh.nb_polygons());
        EXPECT_FALSE(mesh.is_polygon_retired(pair.first));
        EXPECT_TRUE(mesh.is_polygon_retired(pair.second));
        // Looks for a vertex of the new polygon whose position equals the split point; the
        // comparison is exact, so the point passed in must be the very value given to split_edge.
        bool holds_point = false;
        for (local_index_t k = 0; k < mesh.nb_polygon_vertices(pair.first); ++k) {
            holds_point = holds_point || mesh.point(mesh.polygon_vertex({pair.first, k})) == point;
        }
        EXPECT_TRUE(holds_point);
    }
}

// Checks what a split reports against the model it changed.
template <typename Model, typename Info>
void check_split_info(const Model& model, const Info& info,
                      const Point<ModelTraits<Model>::dim>& point) {
    // A split that changed anything must have created a unique vertex; ASSERT returns early
    // because the vertex list below is read through it.
    ASSERT_NE(info.unique_vertex, NO_ID);
    // The order lists every touched surface once.
    EXPECT_EQ(info.surface_order.size(), info.surfaces.size());
    // count() checks that each listed id is in the map and std::count rules out repeats in the
    // order; with the size check above, no touched surface can be missing from the order.
    for (const auto& id : info.surface_order) {
        EXPECT_EQ(info.surfaces.count(id), 1U);
        EXPECT_EQ(std::count(info.surface_order.begin(), info.surface_order.end(), id), 1);
    }
    // Counts surface and line records together so the total can be compared with the number of
    // mesh vertices bound to the new unique vertex.
    std::size_t nb_records = 0;
    for (const auto& entry : info.surfaces) {
        const auto& mesh = model.surface(entry.first).mesh();
        for (const auto& record : entry.second) {
            ++nb_records;
            // A record with both sides empty would report a surface without any polygon having
            // been replaced.
            EXPECT_FALSE(record.first.polygons.empty() && record.second.polygons.empty());
            check_side(mesh, record.first, point);
            check_side(mesh, record.second, point);
        }
    }
    for (const auto& entry : info.lines) {
        const auto& mesh = model.line(entry.first).mesh();
        for (const auto& record : entry.second) {
            ++nb_records;
            // A line record shortens the old edge so it ends at the point and starts the new edge
            // there; both ends must be one mesh vertex, not two coincident ones.
            EXPECT_EQ(mesh.point(mesh.edge_vertex({record.edge, 1})), point);
            EXPECT_EQ(mesh.point(mesh.edge_vertex({record.new_edge, 0})), point);
            EXPECT_EQ(mesh.edge_vertex({record.edge, 1}), mesh.edge_vertex({record.new_edge, 0}));
        }
    }
    // One new unique vertex gathers exactly the new vertex of every record.
    const auto vertices = model.mesh_component_vertices(info.unique_vertex);
    // In the fins test this is 3 surface records plus 1 line record, giving 4.
    EXPECT_EQ(vertices.size(), nb_records);
    for (const auto& vertex : vertices) {
        EXPECT_EQ(model.unique_vertex(vertex), info.unique_vertex);
    }
}

// One sample model per case; in every case below exactly one factory is set, and the test runs
// each factory that is non-null.
struct SplitCase {
    const char* name;
    std::function<BRep()> make_brep;
    std::function<Section()> make_section;
    // Number of random split requests, 1500 unless the case overrides it.
    index_t nb_splits{1500};
};

// Lets GoogleTest print a failing case by its name instead of its raw bytes.
void PrintTo(const SplitCase& split_case, std::ostream* out) {
    *out << split_case.name;
}

// Runs nb_splits random split_edge calls on one model with a fixed seed, so a failure repeats on
// every run, then checks soundness, area and length.
template <typename Model>
void run_random_splits(Model& model, unsigned seed, index_t nb_splits) {
    using Modifier = typename ModelTraits<Model>::Modifier;
    // Totals taken before any split; a split only inserts a point on an existing segment, so both
    // totals must survive the splits and the final clean.
    const double area = samples::total_surface_area(model);
    const double length = samples::total_line_length(model);
    // Pointers gathered once so a surface can be picked by random index; random() % size needs at
    // least one surface.
    std::vector<const Surface<ModelTraits<Model>::dim>*> surfaces;
    for (const auto& surface : model.surfaces()) {
        surfaces.push_back(&surface);
    }
    std::mt19937 random{seed};
    Modifier modifier{model};
    index_t done = 0;
    index_t stale = 0;
    for (index_t i = 0; i < nb_splits; ++i) {
        const auto& surface = *surfaces[random() % surfaces.size()];
        const auto& mesh = surface.mesh();
        // Mostly live polygons; now and then any polygon, which may be stale.
        index_t polygon = random() % mesh.nb_polygons();
        // On three iterations out of four (i % 4 != 0) it redraws up to 100 times for a live
        // polygon; every fourth iteration keeps the first draw, which is how retired polygons get
        // requested.
        for (index_t attempt = 0; i % 4 != 0 && attempt < 100 && mesh.is_polygon_retired(polygon);
             ++attempt) {
            polygon = random() % mesh.nb_polygons();
        }
        // Local edge k runs from local vertex k to k + 1, wrapping to 0 after the last vertex.
        const auto edge = static_cast<local_index_t>(random() % mesh.nb_polygon_vertices(polygon));
        const auto& a = mesh.point(mesh.polygon_vertex({polygon, edge}));
        const auto& b = mesh.point(mesh.polygon_vertex(
            {polygon, static_cast<local_index_t>((edge + 1) % mesh.nb_polygon_vertices(polygon))}));
        // Half the splits at midpoints, the others anywhere well inside the edge.
        const double t = i % 2 == 0 ? 0.5 : 0.1 + 0.8 * std::generate_canonical<double, 53>(random);
        // Otherwise t lies in [0.1, 0.9): generate_canonical gives [0, 1), scaled by 0.8 and
        // shifted by 0.1, keeping the point away from both ends.
        const auto point = t == 0.5 ? (a + b) / 2.0 : lerp(a, b, t);
        const bool retired = mesh.is_polygon_retired(polygon);
        // The fingerprint is only needed for retired requests, which must leave the model as it
        // was.
        const std::string before = retired ? fingerprint(model) : std::string{};
        const auto info = modifier.split_edge(surface, {polygon, edge}, point);
        if (retired) {
            ++stale;
            EXPECT_TRUE(info.surfaces.empty());
            EXPECT_TRUE(info.lines.empty());
            EXPECT_EQ(fingerprint(model), before);
            continue;
        }
        ++done;
        // A live request must report the chosen surface, and the first side of its first record
        // must be the requested edge itself.
        ASSERT_EQ(info.surfaces.count(surface.id()), 1U);
        const auto& record = info.surfaces.at(surface.id()).front();
        EXPECT_EQ(record.first.edge, PolygonEdge(polygon, edge));
        check_split_info(model, info, point);
        // Stops at the first failing split so one broken state does not cause hundreds of
        // follow-on failures.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    // More than half the requests must have split something and at least one stale request must
    // have been hit; both depend on the seed fixing the draws.
    EXPECT_GT(done, nb_splits / 2);
    EXPECT_GT(stale, 0U);
    // Before clean, retired polygons are still stored, so the checker allows them; after clean
    // none may remain.
    expect_sound(model, true);
    modifier.clean();
    expect_sound(model);
    expect_relative_near(area, samples::total_surface_area(model));
    expect_relative_near(length, samples::total_line_length(model));
    for (const auto& surface : model.surfaces()) {
        for (index_t p = 0; p < surface.mesh().nb_polygons(); ++p) {
            ASSERT_FALSE(surface.mesh().is_polygon_retired(p));
        }
    }
}

class RandomSplits : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RandomSplits, KeepTheModelSoundAreaAndLength) {
    // The BRep run uses seed 11, and a Section run after it uses the next seed.
    unsigned seed = 11;
    if (GetParam().make_brep) {
        BRep model = GetParam().make_brep();
        run_random_splits(model, seed++, GetParam().nb_splits);
    }
    if (GetParam().make_section) {
        Section model = GetParam().make_section();
        run_random_splits(model, seed++, GetParam().nb_splits);
    }
}

// The generator lambda at the end turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    SampleModels, RandomSplits,
    ::testing::Values(
        SplitCase{"cube", [] { return samples::make_cube(3); }, nullptr},
        SplitCase{"square_blocks", nullptr, [] { return samples::make_square_blocks(2, 2, 3); }},
        SplitCase{"fins", [] { return samples::make_fins(2); }, nullptr},
        SplitCase{"closed_lines", [] { return samples::make_closed_lines(8); }, nullptr},
        // Polygons grow by one vertex per split: few splits over more polygons.
        SplitCase{"polygonal_square", [] { return samples::make_polygonal_square(4); }, nullptr,
                  400}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string{info.param.name}; });

// The polygon edge of the surface's mesh that joins the two points, if any.
template <index_t dim>
PolygonEdge edge_between(const SurfaceMesh<dim>& mesh, const Point<dim>& a, const Point<dim>& b) {
    // Scans every live polygon; the match is directed from a to b, so callers try the reversed
    // order when this finds nothing.
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        const local_index_t count = mesh.nb_polygon_vertices(p);
        for (local_index_t e = 0; e < count; ++e) {
            if (!mesh.is_polygon_retired(p) && mesh.point(mesh.polygon_vertex({p, e})) == a &&
                mesh.point(mesh.polygon_vertex({p, static_cast<local_index_t>((e + 1) % count)})) ==
                    b) {
                return {p, e};
            }
        }
    }
    // Callers treat a result whose polygon_id is NO_ID as not found.
    return {};
}

// The touched surfaces come in the order the split met them: the split surface, then the others
// as the unique vertex of the edge's first end lists them; never in the identifiers' hash order.
TEST(SplitEdge, ReportsTouchedSurfacesInTheOrderItMetThem) {
    const Point<3> bottom{{0, 0, 0}};
    const Point<3> middle{{0, 0, 0.5}};
    // Repeats the check once with each of the fin model's three surfaces as the one split.
    for (index_t split_surface = 0; split_surface < 3; ++split_surface) {
        SCOPED_TRACE(split_surface);
        BRep model = samples::make_fins(2);
        std::vector<const Surface<3>*> in_order;
        for (const auto& each : model.surfaces()) {
            in_order.push_back(&each);
        }
        ASSERT_EQ(in_order.size(), 3U);
        const Surface<3>& surface = *in_order[split_surface];
        // The shared edge may run either way inside a given surface, hence the second search with
        // the ends swapped.
        PolygonEdge edge = edge_between(surface.mesh(), bottom, middle);
        if (edge.polygon_id == NO_ID) {
            edge = edge_between(surface.mesh(), middle, bottom);
        }
        ASSERT_NE(edge.polygon_id, NO_ID);
        // polygon_vertex at the edge's own local index is the edge's first end.
        const index_t first_end = surface.mesh().polygon_vertex({edge.polygon_id, edge.edge_id});
        const index_t unique_vertex = model.unique_vertex({surface.component_id(), first_end});
        std::vector<uuid> expected{surface.id()};
        // Builds the expected order: the split surface first, then each other surface in the order
        // it appears in the unique vertex's list, skipping repeats and non-surface components.
        for (const auto& vertex : model.mesh_component_vertices(unique_vertex)) {
            if (vertex.component.type == Surface<3>::component_type_static() &&
                std::find(expected.begin(), expected.end(), vertex.component.id) ==
                    expected.end()) {
                expected.push_back(vertex.component.id);
            }
        }
        ASSERT_EQ(expected.size(), 3U);

        BRepGeometricModifier modifier{model};
        // z = 0.125 lies inside the edge from z = 0 to z = 0.5.
        const auto info = modifier.split_edge(surface, edge, Point<3>{{0, 0, 0.125}});
        EXPECT_EQ(std::vector<uuid>(info.surface_order.begin(), info.surface_order.end()),
                  expected);
    }
}

TEST(SplitEdge, SplitsALineSharedByThreeSurfacesOnce) {
    BRep model = samples::make_fins(2);
    // The shared line runs along the z axis: its edge from (0,0,0) to (0,0,0.5).
    const Point<3> bottom{{0, 0, 0}};
    const Point<3> middle{{0, 0, 0.5}};
    const Surface<3>& surface = *model.surfaces().begin();
    PolygonEdge edge = edge_between(surface.mesh(), bottom, middle);
    if (edge.polygon_id == NO_ID) {
        edge = edge_between(surface.mesh(), middle, bottom);
    }
    ASSERT_NE(edge.polygon_id, NO_ID);
    // The count before the split; the new unique vertex is expected to be appended with this value
    // as its index.
    const index_t nb_unique = model.nb_unique_vertices();
    const Point<3> point{{0, 0, 0.125}};

    BRepGeometricModifier modifier{model};
    const auto info = modifier.split_edge(surface, edge, point);

    EXPECT_EQ(model.nb_unique_vertices(), nb_unique + 1);
    EXPECT_EQ(info.unique_vertex, nb_unique);
    // All three fins hold the shared edge, so each surface gets exactly one record.
    ASSERT_EQ(info.surfaces.size(), 3U);
    for (const auto& entry : info.surfaces) {
        ASSERT_EQ(entry.second.size(), 1U);
        const auto& record = entry.second.front();
        // A border edge: one side with two new triangles, nothing on the other.
        EXPECT_EQ(record.first.polygons.size() + record.second.polygons.size(), 2U);
        EXPECT_TRUE(record.first.polygons.empty() || record.second.polygons.empty());
    }
    // The split surface's own record puts its two triangles on the first side, the side of the
    // requested edge.
    EXPECT_EQ(info.surfaces.at(surface.id()).front().first.polygons.size(), 2U);
    ASSERT_EQ(info.lines.size(), 1U);
    EXPECT_EQ(info.lines.begin()->second.size(), 1U);
    // Four new mesh vertices: one in each of the three surfaces and one in the line.
    EXPECT_EQ(info.vertices.size(), 4U);
    EXPECT_EQ(model.mesh_component_vertices(info.unique_vertex).size(), 4U);
    check_split_info(model, info, point);
    // Retired triangles are still stored here, so they are allowed until the clean below.
    expect_sound(model, true);

    // The line keeps its direction: bottom -> point -> middle.
    const auto& line = model.line(info.lines.begin()->first);
    const auto& record = info.lines.begin()->second.front();
    const auto& line_mesh = line.mesh();
    // The old edge's start and the new edge's end are the original endpoints; either direction is
    // accepted, but both pieces must run the same way.
    const auto from = line_mesh.point(line_mesh.edge_vertex({record.edge, 0}));
    const auto to = line_mesh.point(line_mesh.edge_vertex({record.new_edge, 1}));
    EXPECT_TRUE((from == bottom && to == middle) || (from == middle && to == bottom));
    modifier.clean();
    expect_sound(model);
}

TEST(SplitEdge, SplitsAnInnerEdgeIntoFourTriangles) {
    // Four surfaces' worth of unit area split into cells of side 0.5, so the edge from (0.5, 0.5)
    // to (1, 0.5) lies between two triangles and 0.75 is its midpoint.
    BRep model = samples::make_reference_grid(2);
    const Surface<3>& surface = *model.surfaces().begin();
    const auto& mesh = surface.mesh();
    // The inner edge from the grid's centre to its neighbour on the right.
    const PolygonEdge edge = edge_between(mesh, Point<3>{{0.5, 0.5, 0}}, Point<3>{{1, 0.5, 0}});
    ASSERT_NE(edge.polygon_id, NO_ID);
    const index_t nb_polygons = mesh.nb_polygons();
    BRepGeometricModifier modifier{model};
    const Point<3> point{{0.75, 0.5, 0}};
    const auto info = modifier.split_edge(surface, edge, point);
    ASSERT_EQ(info.surfaces.size(), 1U);
    EXPECT_TRUE(info.lines.empty());
    const auto& record = info.surfaces.at(surface.id()).front();
    ASSERT_EQ(record.first.polygons.size(), 2U);
    ASSERT_EQ(record.second.polygons.size(), 2U);
    // The first side replaces the requested polygon; the second side replaces the neighbour across
    // the edge.
    EXPECT_EQ(record.first.polygons[0].second, edge.polygon_id);
    EXPECT_NE(record.second.edge.polygon_id, edge.polygon_id);
    // Four new triangles are appended while the two replaced ones stay in the mesh as retired
    // until a clean.
    EXPECT_EQ(mesh.nb_polygons(), nb_polygons + 4);
    check_split_info(model, info, point);
    // The new vertex is inner: four live triangles around it.
    const index_t middle = info.vertices.at(surface.id()).front();
    EXPECT_EQ(mesh.polygons_around_vertex(middle).size(), 4U);
    expect_sound(model, true);
}

TEST(SplitEdge, StaleRequestsChangeNothing) {
    BRep model = samples::make_reference_grid(2);
    const Surface<3>& surface = *model.surfaces().begin();
    const auto& mesh = surface.mesh();
    // The three corners of triangle 0; edge {0, 0} runs from a to b.
    const auto& a = mesh.point(mesh.polygon_vertex({0, 0}));
    const auto& b = mesh.point(mesh.polygon_vertex({0, 1}));
    const auto& c = mesh.point(mesh.polygon_vertex({0, 2}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BRepGeometricModifier modifier{model};
    const std::string before = fingerprint(model);
    // Every point here is rejected: an end of the edge, a point 1e-12 of the way along, points
    // beyond either end, the opposite corner, the midpoint of another edge, NaN coordinates, and
    // the midpoint lifted 1e-3 off the plane.
    for (const Point<3>& point :
         {a, b, lerp(a, b, 1e-12), lerp(a, b, 1.5), lerp(a, b, -0.5), c, (a + c) / 2.0,
          Point<3>{{nan, nan, nan}}, lerp(a, b, 0.5) + Point<3>{{0, 0, 1e-3}}}) {
        const auto info = modifier.split_edge(surface, {0, 0}, point);
        // A rejected request reports nothing at all, not even a unique vertex.
        EXPECT_TRUE(info.surfaces.empty() && info.lines.empty() && info.vertices.empty());
        EXPECT_EQ(info.unique_vertex, NO_ID);
        EXPECT_EQ(fingerprint(model), before) << point;
    }
    // Once split, the triangle is retired: asking again changes nothing.
    ASSERT_FALSE(modifier.split_edge(surface, {0, 0}, (a + b) / 2.0).surfaces.empty());
    const std::string after_split = fingerprint(model);
    // Edge {0, 1} belongs to the now retired triangle 0, so this request is stale.
    const auto again = modifier.split_edge(surface, {0, 1}, (b + c) / 2.0);
    EXPECT_TRUE(again.surfaces.empty());
    EXPECT_EQ(fingerprint(model), after_split);
}

TEST(SplitEdge, BadRequestsThrowAndChangeNothing) {
    BRep model = samples::make_reference_grid(2);
    BRep other = samples::make_reference_grid(2);
    const Surface<3>& surface = *model.surfaces().begin();
    const auto& mesh = surface.mesh();
    const index_t nb_polygons = mesh.nb_polygons();
    const Point<3> point{{0.1, 0, 0}};
    BRepGeometricModifier modifier{model};
    const std::string before = fingerprint(model);
    const std::string prefix = "[GeometricModifier::split_edge] ";
    // Polygon index one past the last.
    expect_corvane_failure([&] { modifier.split_edge(surface, {nb_polygons, 0}, point); }, prefix);
    expect_corvane_failure([&] { modifier.split_edge(surface, {NO_ID, 0}, point); }, prefix);
    // Local edge 3 on a triangle, whose edges are 0 to 2.
    expect_corvane_failure([&] { modifier.split_edge(surface, {0, 3}, point); }, prefix);
    expect_corvane_failure(
        [&] {
            // A surface from a different model of the same shape.
            modifier.split_edge(*other.surfaces().begin(), {0, 0}, point);
        },
        prefix);
    // None of the throwing calls may have changed the model.
    EXPECT_EQ(fingerprint(model), before);
}

TEST(SplitEdge, SplitsSectionLinesSharedByTwoSurfaces) {
    Section model = samples::make_square_blocks(2, 1, 2);
    // The line between the two squares, on x = 1.
    const Point<2> low{{1, 0}};
    const Point<2> half{{1, 0.5}};
    const Surface<2>* holder = nullptr;
    PolygonEdge edge;
    // Takes the first surface that holds the directed edge from low to half.
    for (const auto& surface : model.surfaces()) {
        edge = edge_between(surface.mesh(), low, half);
        if (edge.polygon_id != NO_ID) {
            holder = &surface;
            break;
        }
    }
    ASSERT_NE(holder, nullptr);
    SectionGeometricModifier modifier{model};
    const Point<2> point{{1, 0.2}};
    const auto info = modifier.split_edge(*holder, edge, point);
    // The line lies between both squares, so both surfaces and the line are touched.
    EXPECT_EQ(info.surfaces.size(), 2U);
    EXPECT_EQ(info.lines.size(), 1U);
    check_split_info(model, info, point);
    modifier.clean();
    expect_sound(model);
}

}  // namespace
}  // namespace test
}  // namespace zelvar
