/*
 * Tests the geometric modifier's edits on models: collapsing line edges, splitting surface edges
 * and moving unique vertices. Each test builds a sample or hand-made model, finds a line edge by
 * its end points, edits it through a modifier, then checks the returned info, the unique vertex
 * bindings and soundness. It checks once before clean() and again after it. A refused request must
 * throw a CorvaneException whose message starts with the method's prefix, and the model's
 * fingerprint must not change. Collapses keep the numbering until clean() compacts it, and
 * LineLabels checks that a caller's vertex attribute survives that compaction.
 */
#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <gtest/gtest.h>

#include <zelvar/basic/variable_attribute.h>

#include "modifier_test_support.h"

namespace zelvar {
namespace test {
namespace {

// Returns the first line, in model order, with an edge whose end points equal a and b exactly, in
// either order, and writes that edge's index through edge. Returns nullptr if no edge matches, and
// then leaves *edge untouched.
template <index_t dim>
const Line<dim>* line_through(const detail::ModelBase<dim>& model, const Point<dim>& a,
                              const Point<dim>& b, index_t* edge) {
    for (const auto& line : model.lines()) {
        const auto& mesh = line.mesh();
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            const auto& p0 = mesh.point(mesh.edge_vertex({e, 0}));
            const auto& p1 = mesh.point(mesh.edge_vertex({e, 1}));
            if ((p0 == a && p1 == b) || (p0 == b && p1 == a)) {
                *edge = e;
                return &line;
            }
        }
    }
    return nullptr;
}

TEST(CollapseEdge, ReportsTheTouchedLineVerticesAndRetiresFlatTriangles) {
    BRep model = samples::make_reference_grid(3);
    const Point<3> first{{1.0 / 3, 0, 0}};
    const Point<3> second{{2.0 / 3, 0, 0}};
    index_t edge = NO_ID;
    const Line<3>* line = line_through<3>(model, first, second, &edge);
    ASSERT_NE(line, nullptr);
    const auto& mesh = line->mesh();
    const index_t nb_vertices = mesh.nb_vertices();
    const index_t nb_edges = mesh.nb_edges();
    const index_t end0 = mesh.edge_vertex({edge, 0});
    const index_t end1 = mesh.edge_vertex({edge, 1});
    // The collapse targets second, so the end already lying there is the one that survives.
    const index_t kept_end = mesh.point(end0) == second ? end0 : end1;
    const index_t removed_end = kept_end == end0 ? end1 : end0;
    const ComponentDescriptor component = line->component_id();
    const index_t kept = model.unique_vertex({component, kept_end});
    const index_t removed = model.unique_vertex({component, removed_end});
    // The far end of the removed vertex's other edge, the corner at the origin.
    index_t far = NO_ID;
    // The removed end is an inner line vertex with two edges; the one that is not being collapsed
    // leads to the far end, here the vertex at the origin.
    for (const EdgeVertex& end : mesh.edges_around_vertex(removed_end)) {
        if (end.edge_id != edge) {
            far = mesh.edge_vertex(end.opposite());
        }
    }
    ASSERT_NE(far, NO_ID);

    BRepGeometricModifier modifier{model};
    const auto info = modifier.collapse_edge(*line, edge, second);

    EXPECT_EQ(info.unique_vertex, kept);
    EXPECT_EQ(info.removed_unique_vertex, removed);
    ASSERT_EQ(info.lines.count(line->id()), 1U);
    const auto& touched = info.lines.at(line->id());
    // The touched list starts with the kept end and then holds its new neighbour along the line.
    ASSERT_EQ(touched.size(), 2U);
    EXPECT_EQ(touched[0], kept_end);
    EXPECT_EQ(touched[1], far);
    // Numbering is kept: the removed vertex stays, isolated and unbound, the edge is retired.
    EXPECT_EQ(mesh.nb_vertices(), nb_vertices);
    EXPECT_TRUE(mesh.is_edge_retired(edge));
    EXPECT_TRUE(mesh.is_vertex_isolated(removed_end));
    EXPECT_EQ(model.unique_vertex({component, removed_end}), NO_ID);
    EXPECT_TRUE(model.mesh_component_vertices(removed).empty());
    EXPECT_EQ(model.mesh_component_vertices(kept).size(), 2U);
    ASSERT_TRUE(mesh.edge_from_vertices(kept_end, far).has_value());
    ASSERT_EQ(info.surfaces.size(), 1U);
    // The triangle whose base is the collapsed edge becomes flat and is the single polygon
    // retired.
    const auto& record = info.surfaces.begin()->second.front();
    ASSERT_EQ(record.retired_polygons.size(), 1U);
    const auto& surface_mesh = model.surface(info.surfaces.begin()->first).mesh();
    EXPECT_TRUE(surface_mesh.is_polygon_retired(record.retired_polygons[0]));
    EXPECT_EQ(surface_mesh.point(record.vertex), second);
    // Soundness is checked while the retired edge, isolated vertex and retired polygon still
    // exist, and again after clean() removes them.
    expect_sound(model, true);

    modifier.clean();
    // clean() drops the isolated vertex and the retired edge, so each count falls by exactly one.
    EXPECT_EQ(mesh.nb_vertices(), nb_vertices - 1);
    EXPECT_EQ(mesh.nb_edges(), nb_edges - 1);
    expect_sound(model);
    // The line length is kept: edges 0 to 1/3 and 1/3 to 2/3 become one edge of length 2/3, so the
    // total stays 4.0.
    expect_relative_near(4.0, samples::total_line_length(model));
}

TEST(CollapseEdge, KeepsTheCornerEnd) {
    // The line edge runs from the cube corner at the origin to the middle of that cube side, so
    // one end is a corner vertex.
    BRep model = samples::make_cube(2);
    const Point<3> corner_point{{0, 0, 0}};
    const Point<3> middle{{0, 0, 0.5}};
    index_t edge = NO_ID;
    const Line<3>* line = line_through<3>(model, corner_point, middle, &edge);
    ASSERT_NE(line, nullptr);
    BRepGeometricModifier modifier{model};
    // Asked at the free end, the corner's unique vertex still survives and moves there.
    const auto info = modifier.collapse_edge(*line, edge, middle);
    ASSERT_TRUE(
        model.has_mesh_component_vertices(info.unique_vertex, Corner<3>::component_type_static()));
    for (const auto& vertex : model.mesh_component_vertices(info.unique_vertex)) {
        if (vertex.component.type == Corner<3>::component_type_static()) {
            EXPECT_EQ(model.corner(vertex.component.id).mesh().point(vertex.vertex), middle);
        }
    }
    // Three surfaces and three lines meet at the corner; the collapse touched two faces.
    EXPECT_EQ(info.surfaces.size(), 2U);
    // The two faces that share the collapsed cube side are touched, and all three lines meeting at
    // the corner are reported.
    EXPECT_EQ(info.lines.size(), 3U);
    expect_sound(model, true);
    modifier.clean();
    expect_sound(model);
}

// Each bad call must throw with the method's prefix, and the fingerprint taken before the first
// call must match after the last one.
TEST(CollapseEdge, BadRequestsThrowAndChangeNothing) {
    BRep model = samples::make_reference_grid(1);
    BRep other = samples::make_reference_grid(1);
    const Line<3>& line = *model.lines().begin();
    const index_t nb_edges = line.mesh().nb_edges();
    const Point<3> origin{{0, 0, 0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BRepGeometricModifier modifier{model};
    const std::string before = fingerprint(model);
    const std::string prefix = "[GeometricModifier::collapse_edge] ";
    // Out of range, another model's line, not finite, and an edge between two corners.
    expect_corvane_failure([&] { modifier.collapse_edge(line, nb_edges, origin); }, prefix);
    expect_corvane_failure([&] { modifier.collapse_edge(*other.lines().begin(), 0, origin); },
                           prefix);
    expect_corvane_failure([&] { modifier.collapse_edge(line, 0, Point<3>{{nan, 0, 0}}); }, prefix);
    // In a grid of one cell, edge 0 has corners at both ends, so there is no free end to remove.
    expect_corvane_failure([&] { modifier.collapse_edge(line, 0, origin); }, prefix);
    // nb_unique_vertices() is one past the last valid unique vertex.
    expect_corvane_failure([&] { modifier.move_point(model.nb_unique_vertices(), origin); },
                           "[GeometricModifier::move_point] ");
    expect_corvane_failure(
        [&] {
            modifier.move_point(0, Point<3>{{0, nan, 0}});
        },
        "[GeometricModifier::move_point] ");
    EXPECT_EQ(fingerprint(model), before);
}

TEST(CollapseEdge, RefusesARetiredEdge) {
    BRep model = samples::make_reference_grid(3);
    const Point<3> first{{1.0 / 3, 0, 0}};
    const Point<3> second{{2.0 / 3, 0, 0}};
    index_t edge = NO_ID;
    const Line<3>* line = line_through<3>(model, first, second, &edge);
    ASSERT_NE(line, nullptr);
    BRepGeometricModifier modifier{model};
    // The first collapse succeeds and retires the edge; without a clean() the edge index stays in
    // the mesh, so the same request targets a retired edge.
    modifier.collapse_edge(*line, edge, second);
    const std::string before = fingerprint(model);
    expect_corvane_failure([&] { modifier.collapse_edge(*line, edge, second); },
                           "[GeometricModifier::collapse_edge] ");
    EXPECT_EQ(fingerprint(model), before);
}

// A disk of three triangles around an inner vertex, bounded by a closed line of three edges:
// collapsing one line edge would fold the other two triangles onto each other.
BRep make_triangle_fan() {
    // Points 0, 1 and 2 are on the closed line; point 3 at (0.3, 0.3) is inside, in the surface
    // only.
    BRep model;
    BRepBuilder builder{model};
    const std::vector<Point<3>> points{Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
                                       Point<3>{{0, 1, 0}}, Point<3>{{0.3, 0.3, 0}}};
    const index_t first = builder.create_unique_vertices(4);
    const uuid& line = builder.add_line();
    auto line_mesh = builder.line_mesh_builder(line);
    for (index_t v = 0; v < 3; ++v) {
        line_mesh->create_point(points[v]);
    }
    for (index_t v = 0; v < 3; ++v) {
        line_mesh->create_edge(v, (v + 1) % 3);
        // Line vertex v and surface vertex v share unique vertex first + v.
        builder.set_unique_vertex({{Line<3>::component_type_static(), line}, v}, first + v);
    }
    const uuid& surface = builder.add_surface();
    auto surface_mesh = builder.surface_mesh_builder(surface);
    for (index_t v = 0; v < 4; ++v) {
        surface_mesh->create_point(points[v]);
        builder.set_unique_vertex({{Surface<3>::component_type_static(), surface}, v}, first + v);
    }
    for (index_t v = 0; v < 3; ++v) {
        // Triangles (0, 1, 3), (1, 2, 3) and (2, 0, 3). Collapsing line edge 0 onto point 0
        // flattens the first one and turns (1, 2, 3) into (0, 2, 3), the same vertices as the
        // third.
        surface_mesh->create_polygon(std::vector<index_t>{v, (v + 1) % 3, 3});
    }
    surface_mesh->compute_polygon_adjacencies();
    builder.add_line_surface_boundary(line, surface);
    return model;
}

TEST(CollapseEdge, RefusesToFoldASurface) {
    BRep model = make_triangle_fan();
    expect_sound(model);
    const Line<3>& line = *model.lines().begin();
    BRepGeometricModifier modifier{model};
    const std::string before = fingerprint(model);
    expect_corvane_failure(
        [&] { modifier.collapse_edge(line, 0, line.mesh().point(0)); },
        "[GeometricModifier::collapse_edge] Cannot collapse the edge in Surface ");
    EXPECT_EQ(fingerprint(model), before);
}

TEST(SplitEdge, RefusesToGrowAPolygonPastItsLimit) {
    BRep model = samples::make_polygonal_square(1);
    const Surface<3>& surface = *model.surfaces().begin();
    const auto& mesh = surface.mesh();
    BRepGeometricModifier modifier{model};
    // Splitting edge 0 of the newest polygon again and again adds a vertex each time.
    for (index_t i = 4; i < 255; ++i) {
        const index_t polygon = mesh.nb_polygons() - 1;
        const auto& a = mesh.point(mesh.polygon_vertex({polygon, 0}));
        const auto& b = mesh.point(mesh.polygon_vertex({polygon, 1}));
        ASSERT_FALSE(modifier.split_edge(surface, {polygon, 0}, (a + b) / 2.0).surfaces.empty());
    }
    const index_t polygon = mesh.nb_polygons() - 1;
    ASSERT_EQ(mesh.nb_polygon_vertices(polygon), 255);
    const auto& a = mesh.point(mesh.polygon_vertex({polygon, 0}));
    const auto& b = mesh.point(mesh.polygon_vertex({polygon, 1}));
    // The next split would give the polygon a 256th vertex and must be refused without any change.
    const std::string before = fingerprint(model);
    expect_corvane_failure(
        [&] {
            modifier.split_edge(surface, {polygon, 0}, (a + b) / 2.0);
        },
        "[GeometricModifier::split_edge] ");
    EXPECT_EQ(fingerprint(model), before);
    modifier.clean();
    expect_sound(model);
}

TEST(MovePoint, MovesEveryComponentVertexOfTheUniqueVertex) {
    BRep model = samples::make_cube(2);
    const Corner<3>& corner = *model.corners().begin();
    const index_t unique_vertex = model.unique_vertex({corner.component_id(), 0});
    // A cube corner: the corner, three lines and three surfaces.
    ASSERT_EQ(model.mesh_component_vertices(unique_vertex).size(), 7U);
    const Point<3> target{{-0.25, 0.125, 2}};
    BRepGeometricModifier modifier{model};
    modifier.move_point(unique_vertex, target);
    EXPECT_EQ(corner.mesh().point(0), target);
    for (const auto& vertex : model.mesh_component_vertices(unique_vertex)) {
        if (vertex.component.type == Line<3>::component_type_static()) {
            EXPECT_EQ(model.line(vertex.component.id).mesh().point(vertex.vertex), target);
        } else if (vertex.component.type == Surface<3>::component_type_static()) {
            EXPECT_EQ(model.surface(vertex.component.id).mesh().point(vertex.vertex), target);
        }
    }
    expect_sound(model);
}

// A caller's label on every line vertex, which must follow the vertices through collapses
// (numbering kept) and the clean (numbering compacted).
template <typename Model>
class LineLabels {
public:
    // Stores each line vertex's own index as its label in a "vertex stamp" attribute and keeps a
    // shared pointer to it. The test relies on the mesh carrying these values along when clean()
    // renumbers its vertices.
    explicit LineLabels(const Model& model) : model_(model) {
        for (const auto& line : model.lines()) {
            auto attribute =
                line.mesh()
                    .vertex_attribute_manager()
                    .template find_or_create_attribute<VariableAttribute, unsigned int>(
                        "vertex stamp", 0U, AttributeProperties{true, false});
            for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
                attribute->store_value(v, v);
            }
            labels_.emplace(line.id(), attribute);
        }
    }

    // Before the clean: numbering unchanged. Remembers what each live vertex stands for.
    void check_numbering_kept() {
        // Must run before check_after_clean(), which looks up expected_ with at() and throws for a
        // line that has no record yet.
        for (const auto& line : model_.lines()) {
            const auto& mesh = line.mesh();
            const auto& labels = *labels_.at(line.id());
            auto& expected = expected_[line.id()];
            expected.clear();
            for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                ASSERT_EQ(labels.value_at(v), v);
                // Isolated vertices are left out of the record, since clean() is expected to drop
                // them; the records are keyed by label, which still equals the index here.
                if (!mesh.is_vertex_isolated(v)) {
                    expected.emplace(
                        v, Expected{model_.unique_vertex({line.component_id(), v}), mesh.point(v)});
                }
            }
        }
    }

    // After the clean: each vertex still carries the label of the vertex it was.
    void check_after_clean() const {
        for (const auto& line : model_.lines()) {
            const auto& mesh = line.mesh();
            const auto& labels = *labels_.at(line.id());
            const auto& expected = expected_.at(line.id());
            // After compaction the vertex count must equal the number of live vertices recorded,
            // and each label must lead back to that vertex's unique vertex and point.
            ASSERT_EQ(mesh.nb_vertices(), expected.size());
            for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
                const auto found = expected.find(labels.value_at(v));
                ASSERT_NE(found, expected.end()) << "vertex " << v;
                EXPECT_EQ(model_.unique_vertex({line.component_id(), v}),
                          found->second.unique_vertex);
                EXPECT_EQ(mesh.point(v), found->second.point);
            }
        }
    }

private:
    struct Expected {
        index_t unique_vertex;
        Point<ModelTraits<Model>::dim> point;
    };

    // The model is held by reference and must outlive this object.
    const Model& model_;
    absl::flat_hash_map<uuid, std::shared_ptr<VariableAttribute<unsigned int>>> labels_;
    absl::flat_hash_map<uuid, absl::flat_hash_map<unsigned int, Expected>> expected_;
};

template <typename Model>
void run_random_collapses(Model& model, unsigned seed, index_t nb_operations) {
    constexpr index_t dim = ModelTraits<Model>::dim;
    using Modifier = typename ModelTraits<Model>::Modifier;
    std::vector<const Line<dim>*> lines;
    for (const auto& line : model.lines()) {
        lines.push_back(&line);
    }
    LineLabels<Model> labels{model};
    std::mt19937 random{seed};
    Modifier modifier{model};
    index_t collapsed = 0;
    index_t refused = 0;
    for (index_t i = 0; i < nb_operations; ++i) {
        if (i % 4 == 3) {
            const index_t unique_vertex = random() % model.nb_unique_vertices();
            // Unique vertices left unbound by earlier collapses have no component vertex to read a
            // point from, so they are skipped.
            if (model.mesh_component_vertices(unique_vertex).empty()) {
                continue;
            }
            const auto vertex = model.mesh_component_vertices(unique_vertex).front();
            Point<dim> target = vertex.component.type == Line<dim>::component_type_static()
                                    ? model.line(vertex.component.id).mesh().point(vertex.vertex)
                                : vertex.component.type == Surface<dim>::component_type_static()
                                    ? model.surface(vertex.component.id).mesh().point(vertex.vertex)
                                    : model.corner(vertex.component.id).mesh().point(vertex.vertex);
            // The shift in x is -1e-3, 0 or +1e-3. The cast to double comes before subtracting 1,
            // so a remainder of 0 gives -1 and does not wrap around as an unsigned value.
            target.set_value(0, target.value(0) + 1e-3 * (static_cast<double>(random() % 3) - 1));
            modifier.move_point(unique_vertex, target);
            continue;
        }
        const Line<dim>& line = *lines[random() % lines.size()];
        const auto& mesh = line.mesh();
        std::vector<index_t> live;
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            if (!mesh.is_edge_retired(e)) {
                live.push_back(e);
            }
        }
        if (live.empty()) {
            continue;
        }
        const index_t edge = live[random() % live.size()];
        const auto& a = mesh.point(mesh.edge_vertex({edge, 0}));
        const auto& b = mesh.point(mesh.edge_vertex({edge, 1}));
        // Moves take every i with i % 4 == 3, so collapses still cycle through all three targets.
        // For example, i = 0 targets the midpoint, i = 1 end a, i = 2 end b, and i = 4 end a
        // again.
        const Point<dim> point = i % 3 == 0 ? (a + b) / 2.0 : i % 3 == 1 ? a : b;
        const std::string before = fingerprint(model);
        try {
            const auto info = modifier.collapse_edge(line, edge, point);
            ++collapsed;
            const auto& touched = info.lines.at(line.id());
            ASSERT_FALSE(touched.empty());
            // The first touched vertex is the kept one, and it must now lie at the requested
            // point.
            EXPECT_EQ(mesh.point(touched.front()), point);
            for (const index_t vertex : touched) {
                EXPECT_FALSE(mesh.is_vertex_isolated(vertex));
            }
            for (const auto& vertex : model.mesh_component_vertices(info.unique_vertex)) {
                EXPECT_EQ(model.unique_vertex(vertex), info.unique_vertex);
            }
            // The removed unique vertex must have no component vertices left bound to it.
            EXPECT_TRUE(model.mesh_component_vertices(info.removed_unique_vertex).empty());
        } catch (const CorvaneException& exception) {
            ++refused;
            EXPECT_EQ(fingerprint(model), before) << exception.what();
        }
        // Stops at the first failure so that one broken step does not bury the report under
        // follow-on failures.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_GT(collapsed, 0U);
    expect_sound(model, true);
    // Records the live vertices before clean() compacts the numbering, so the labels can be
    // matched afterwards.
    labels.check_numbering_kept();
    modifier.clean();
    expect_sound(model);
    labels.check_after_clean();
}

TEST(RandomCollapses, KeepTheModelSoundAndTheCallersLabels) {
    {
        BRep model = samples::make_cube(4);
        run_random_collapses(model, 3, 120);
    }
    {
        BRep model = samples::make_fins(4);
        run_random_collapses(model, 5, 80);
    }
    {
        BRep model = samples::make_closed_lines(16);
        run_random_collapses(model, 7, 60);
    }
    {
        // A Section model, so the same routine also covers two-dimensional points.
        Section model = samples::make_square_blocks(2, 2, 4);
        run_random_collapses(model, 9, 120);
    }
}

TEST(RandomCollapses, MixWithSplits) {
    BRep model = samples::make_cube(2);
    std::mt19937 random{21};
    BRepGeometricModifier modifier{model};
    // Splits first (they refine lines too), then collapses of line edges.
    const Surface<3>& surface = *model.surfaces().begin();
    // Each split takes edge 0 of a random polygon of the first surface at its midpoint. The mesh
    // reference is read again on each turn, since polygons are added as the loop runs.
    for (index_t i = 0; i < 300; ++i) {
        const auto& mesh = surface.mesh();
        const index_t polygon = random() % mesh.nb_polygons();
        const auto& a = mesh.point(mesh.polygon_vertex({polygon, 0}));
        const auto& b = mesh.point(mesh.polygon_vertex({polygon, 1}));
        modifier.split_edge(surface, {polygon, 0}, (a + b) / 2.0);
    }
    modifier.clean();
    expect_sound(model);
    // Collapses then run on the refined and compacted model, whose lines now carry the extra
    // vertices from the splits.
    run_random_collapses(model, 23, 100);
}

}  // namespace
}  // namespace test
}  // namespace zelvar
