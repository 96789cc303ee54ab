#include <array>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <gtest/gtest.h>

#include "modifier_test_support.h"

namespace zelvar {
namespace test {
namespace {

// Everything a refused collapse must leave as it was, exactly: every point, element, adjacency
// link and retired flag of every mesh, and the unique vertices both ways.
struct Snapshot {
    std::vector<double> values;
    std::vector<index_t> indices;

    bool operator==(const Snapshot& other) const {
        return values == other.values && indices == other.indices;
    }
};

template <typename Model>
Snapshot snapshot(const Model& model) {
    constexpr index_t dim = ModelTraits<Model>::dim;
    Snapshot result;
    // Components by their rank in the model.
    absl::flat_hash_map<uuid, index_t> ranks;
    for (const auto& corner : model.corners()) {
        ranks.emplace(corner.id(), static_cast<index_t>(ranks.size()));
    }
    for (const auto& line : model.lines()) {
        ranks.emplace(line.id(), static_cast<index_t>(ranks.size()));
    }
    for (const auto& surface : model.surfaces()) {
        ranks.emplace(surface.id(), static_cast<index_t>(ranks.size()));
    }
    const auto add_vertices = [&](const auto& component, const auto& mesh) {
        result.indices.push_back(mesh.nb_vertices());
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            for (local_index_t i = 0; i < dim; ++i) {
                result.values.push_back(mesh.point(v).value(i));
            }
            result.indices.push_back(model.unique_vertex({component.component_id(), v}));
        }
    };
    for (const auto& corner : model.corners()) {
        add_vertices(corner, corner.mesh());
    }
    for (const auto& line : model.lines()) {
        const auto& mesh = line.mesh();
        add_vertices(line, mesh);
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            const auto& ends = mesh.edge_vertices(e);
            result.indices.insert(result.indices.end(),
                                  {ends[0], ends[1], mesh.is_edge_retired(e) ? 1U : 0U});
        }
    }
    for (const auto& surface : model.surfaces()) {
        const auto& mesh = surface.mesh();
        add_vertices(surface, mesh);
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            result.indices.push_back(mesh.is_polygon_retired(p) ? 1U : 0U);
            for (local_index_t k = 0; k < mesh.nb_polygon_vertices(p); ++k) {
                result.indices.push_back(mesh.polygon_vertex({p, k}));
                result.indices.push_back(mesh.polygon_adjacent({p, k}));
            }
        }
    }
    result.indices.push_back(model.nb_unique_vertices());
    for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
        for (const auto& vertex : model.mesh_component_vertices(u)) {
            result.indices.push_back(ranks.at(vertex.component.id));
            result.indices.push_back(vertex.vertex);
        }
    }
    return result;
}

// One surface on the points, each with its own unique vertex, and one line along a chain of them
// with corners at its two ends, bounding the surface. Points are given in three dimensions; a
// Section takes their first two coordinates.
struct Sheet {
    std::vector<std::array<double, 3>> points;
    std::vector<std::array<index_t, 3>> triangles;
    std::vector<index_t> chain;
};

template <typename Model>
Point<ModelTraits<Model>::dim> sheet_point(const std::array<double, 3>& values) {
    Point<ModelTraits<Model>::dim> point;
    for (local_index_t i = 0; i < ModelTraits<Model>::dim; ++i) {
        point.set_value(i, values[i]);
    }
    return point;
}

template <typename Model>
Model make_sheet(const Sheet& sheet) {
    constexpr index_t dim = ModelTraits<Model>::dim;
    Model model;
    typename ModelTraits<Model>::Builder builder{model};
    const auto nb = static_cast<index_t>(sheet.points.size());
    const index_t first = builder.create_unique_vertices(nb);
    const uuid& surface = builder.add_surface();
    {
        auto mesh = builder.surface_mesh_builder(surface);
        for (index_t v = 0; v < nb; ++v) {
            mesh->create_point(sheet_point<Model>(sheet.points[v]));
            builder.set_unique_vertex({{Surface<dim>::component_type_static(), surface}, v},
                                      first + v);
        }
        for (const auto& triangle : sheet.triangles) {
            mesh->create_polygon(std::vector<index_t>{triangle.begin(), triangle.end()});
        }
        mesh->compute_polygon_adjacencies();
    }
    const uuid& line = builder.add_line();
    {
        auto mesh = builder.line_mesh_builder(line);
        for (index_t k = 0; k < sheet.chain.size(); ++k) {
            mesh->create_point(sheet_point<Model>(sheet.points[sheet.chain[k]]));
            builder.set_unique_vertex({{Line<dim>::component_type_static(), line}, k},
                                      first + sheet.chain[k]);
            if (k > 0) {
                mesh->create_edge(k - 1, k);
            }
        }
    }
    for (const index_t end : {sheet.chain.front(), sheet.chain.back()}) {
        const uuid& corner = builder.add_corner();
        builder.corner_mesh_builder(corner)->create_point(sheet_point<Model>(sheet.points[end]));
        builder.set_unique_vertex({{Corner<dim>::component_type_static(), corner}, 0}, first + end);
        builder.add_corner_line_boundary(corner, line);
    }
    builder.add_line_surface_boundary(line, surface);
    return model;
}

// A rectangle [0, 2] x [0, 1] whose bottom line runs A(0) - B(1) - C(2), corners at A and C, with
// an inner vertex D(3) near the bottom and the top corners F(4) (right) and G(5) (left).
// Collapsing B onto C moves triangle (B, D, G) to (C, D, G), whose side depends on D.
Sheet rectangle_with_inner_vertex(double dx, double dy) {
    return {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {dx, dy, 0}, {2, 1, 0}, {0, 1, 0}},
            {{0, 1, 5}, {1, 3, 5}, {1, 2, 3}, {2, 4, 3}, {3, 4, 5}},
            {0, 1, 2}};
}

struct RefusalCase {
    const char* name;
    Sheet sheet;
    // Why it is refused: the end of the message after the surface's identifier.
    const char* why;
    bool also_in_two_dimensions;
};

std::vector<RefusalCase> refusal_cases() {
    return {
        // Line G-D crosses the bottom at x = 16/9, before C.
        {"a triangle would turn over", rectangle_with_inner_vertex(1.6, 0.1), "would turn over",
         true},
        // Line G-D reaches the bottom exactly at C.
        {"a triangle would be flat", rectangle_with_inner_vertex(1.5, 0.25), "would be flat", true},
        // B's triangles (A, B, E), (B, D, E) and the holder (B, C, D); across the holder lies
        // (C, F, D). Afterwards (C, D, E) and (C, F, D) share C-D, their normals 163 degrees
        // apart (123 before), while (B, D, E) itself turns by 46 degrees only.
        {"two triangles would fold onto each other",
         {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1.5, 1, 0.5}, {0.5, 1, 2.5}, {1.5, 0.5, 1.5}},
          {{0, 1, 4}, {1, 2, 3}, {1, 3, 4}, {2, 5, 3}},
          {0, 1, 2}},
         "would fold onto each other",
         false},
        // B and C are both joined to X(3), which is no apex of the holder (B, C, Y(4)): the
        // triangles (B, Y, X) and (C, X, Y) would become one triangle twice.
        {"the link condition fails",
         {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1.5, 0.4, 0}},
          {{0, 1, 3}, {1, 4, 3}, {1, 2, 4}, {2, 3, 4}},
          {0, 1, 2}},
         "both ends are joined to vertex 3",
         true},
    };
}

// Line edge 1 (B - C) collapsed onto the corner C is refused, by the query and by the collapse,
// and leaves the model exactly as it was; the other line edge, A - B onto A, is allowed by both,
// so the refusal is the collapse's own.
template <typename Model>
void expect_refused(const RefusalCase& c) {
    constexpr index_t dim = ModelTraits<Model>::dim;
    using Modifier = typename ModelTraits<Model>::Modifier;
    const std::string prefix =
        "[GeometricModifier::collapse_edge] Cannot collapse the edge in "
        "Surface ";
    Model model = make_sheet<Model>(c.sheet);
    expect_sound(model);
    const Line<dim>& line = *model.lines().begin();
    const Point<dim> at_c = sheet_point<Model>(c.sheet.points[2]);
    const Snapshot before = snapshot(model);
    Modifier modifier{model};
    EXPECT_FALSE(modifier.can_collapse_edge(line, 1, at_c));
    EXPECT_TRUE(snapshot(model) == before);
    try {
        modifier.collapse_edge(line, 1, at_c);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(prefix, 0), 0U) << message;
        EXPECT_EQ(message.substr(message.size() - std::string{c.why}.size()), c.why) << message;
    }
    EXPECT_TRUE(snapshot(model) == before);

    const Point<dim> at_a = sheet_point<Model>(c.sheet.points[0]);
    EXPECT_TRUE(modifier.can_collapse_edge(line, 0, at_a));
    EXPECT_TRUE(snapshot(model) == before);
    EXPECT_NO_THROW(modifier.collapse_edge(line, 0, at_a));
    modifier.clean();
    expect_sound(model);
}

TEST(CollapseEdgeRefusal, SurfaceDamageAndLinkCondition) {
    for (const RefusalCase& c : refusal_cases()) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("BRep");
            expect_refused<BRep>(c);
        }
        if (c.also_in_two_dimensions) {
            SCOPED_TRACE("Section");
            expect_refused<Section>(c);
        }
    }
}

// A refusal's message with component identifiers left out: twins built alike get new ones.
std::string without_ids(const std::string& message) {
    static const std::regex id{"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"};
    return std::regex_replace(message, id, "<id>");
}

// A collapse after an allowed query comes out exactly as on a modifier that never answered the
// query, whatever call came in between: an edit, another query, or a call that was refused or
// failed after it had planned something of its own.
TEST(CollapseEdgeRefusal, CallsBetweenQueryAndCollapseCount) {
    using Call = std::function<void(BRep&, BRepGeometricModifier&)>;
    struct Case {
        const char* name;
        Sheet sheet;
        // The queried and then collapsed line edge, and the sheet point it collapses to.
        index_t edge;
        index_t target;
        Call between;
    };
    const auto line_of = [](const BRep& model) -> const Line<3>& { return *model.lines().begin(); };
    const auto surface_of = [](const BRep& model) -> const Surface<3>& {
        return *model.surfaces().begin();
    };
    // D at (1.6, 0.1): B - C onto C turns (B, D, G) over, A - B onto A is allowed.
    const Sheet turning = rectangle_with_inner_vertex(1.6, 0.1);
    const Sheet plain = rectangle_with_inner_vertex(1.5, 0.5);
    const Point<3> at_c{{2, 0, 0}};
    const std::vector<Case> cases{
        {"a collapse refused for turning a triangle over", turning, 0, 0,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             EXPECT_THROW(modifier.collapse_edge(line_of(model), 1, at_c), CorvaneException);
         }},
        {"a refused query", turning, 0, 0,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             EXPECT_FALSE(modifier.can_collapse_edge(line_of(model), 1, at_c));
         }},
        {"a refused attempt", turning, 0, 0,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             EXPECT_FALSE(modifier.try_collapse_edge(line_of(model), 1, at_c).has_value());
         }},
        {"an allowed query of another collapse", plain, 1, 2,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             EXPECT_TRUE(modifier.can_collapse_edge(line_of(model), 0, Point<3>{{0, 0, 0}}));
         }},
        {"a collapse refused for its arguments", plain, 1, 2,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             EXPECT_THROW(modifier.collapse_edge(line_of(model), 7, at_c), CorvaneException);
         }},
        {"a failed move", plain, 1, 2,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             EXPECT_THROW(modifier.move_point(model.nb_unique_vertices(), at_c), CorvaneException);
         }},
        {"a split that changes nothing", plain, 1, 2,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             // The point lies outside the edge.
             EXPECT_TRUE(modifier.split_edge(surface_of(model), {2, 0}, Point<3>{{5, 0, 0}})
                             .surfaces.empty());
         }},
        // D to where collapsing B onto C turns (B, D, G) over.
        {"a move", plain, 1, 2,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             modifier.move_point(model.unique_vertex({surface_of(model).component_id(), 3}),
                                 Point<3>{{1.6, 0.1, 0}});
         }},
        // B - C split at its middle, in the line and in the holder (B, C, D).
        {"a split", plain, 1, 2,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             EXPECT_FALSE(modifier.split_edge(surface_of(model), {2, 0}, Point<3>{{1.5, 0, 0}})
                              .surfaces.empty());
         }},
        {"another collapse", plain, 1, 2,
         [&](BRep& model, BRepGeometricModifier& modifier) {
             modifier.collapse_edge(line_of(model), 0, Point<3>{{0, 0, 0}});
         }},
        {"a clean", plain, 1, 2, [](BRep&, BRepGeometricModifier& modifier) { modifier.clean(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point<3> target = sheet_point<BRep>(c.sheet.points[c.target]);
        std::vector<Snapshot> results;
        std::vector<std::string> outcomes;
        for (const bool query : {true, false}) {
            BRep model = make_sheet<BRep>(c.sheet);
            BRepGeometricModifier modifier{model};
            if (query) {
                ASSERT_TRUE(modifier.can_collapse_edge(line_of(model), c.edge, target));
            }
            c.between(model, modifier);
            try {
                modifier.collapse_edge(line_of(model), c.edge, target);
                outcomes.emplace_back("collapsed");
            } catch (const CorvaneException& error) {
                outcomes.emplace_back(without_ids(error.what()));
            }
            results.push_back(snapshot(model));
        }
        EXPECT_EQ(outcomes[0], outcomes[1]);
        EXPECT_TRUE(results[0] == results[1]);
    }
}

// Random edits on the sample models, each collapse asked first on one of two twin models only:
// the twins stay identical, and sound, whatever came between the query and its collapse.
TEST(CollapseEdgeRefusal, QueriesNeverChangeWhatEditsDo) {
    const std::vector<std::function<BRep()>> makers{
        [] { return samples::make_cube(2); }, [] { return samples::make_cylinder(8); },
        [] { return samples::make_fins(2); }, [] { return samples::make_reference_grid(3); },
        [] { return samples::make_polygonal_square(2); }};
    for (std::size_t m = 0; m < makers.size(); ++m) {
        SCOPED_TRACE("sample model " + std::to_string(m));
        BRep asked = makers[m]();
        BRep twin = makers[m]();
        BRepGeometricModifier asked_modifier{asked};
        BRepGeometricModifier twin_modifier{twin};
        std::mt19937 random{static_cast<unsigned>(17 + m)};
        // A random live line edge of the model, by rank, collapsed onto one of its ends.
        struct Request {
            index_t line;
            index_t edge;
            Point<3> point;
        };
        const auto random_request = [&random](const BRep& model) -> std::optional<Request> {
            std::vector<std::pair<index_t, index_t>> edges;
            index_t rank = 0;
            for (const Line<3>& line : model.lines()) {
                for (index_t e = 0; e < line.mesh().nb_edges(); ++e) {
                    if (!line.mesh().is_edge_retired(e)) {
                        edges.emplace_back(rank, e);
                    }
                }
                ++rank;
            }
            if (edges.empty()) {
                return std::nullopt;
            }
            const auto [line_rank, edge] = edges[random() % edges.size()];
            auto line = model.lines().begin();
            std::advance(line, line_rank);
            const index_t end =
                line->mesh().edge_vertex({edge, static_cast<local_index_t>(random() % 2)});
            return Request{line_rank, edge, line->mesh().point(end)};
        };
        const auto line_at = [](const BRep& model, index_t rank) -> const Line<3>& {
            auto line = model.lines().begin();
            std::advance(line, rank);
            return *line;
        };
        // Runs one call on both twins; the outcome must match.
        const auto collapse_both = [&](const Request& request) {
            std::string outcomes[2];
            BRep* models[2] = {&asked, &twin};
            BRepGeometricModifier* modifiers[2] = {&asked_modifier, &twin_modifier};
            for (int k = 0; k < 2; ++k) {
                try {
                    modifiers[k]->collapse_edge(line_at(*models[k], request.line), request.edge,
                                                request.point);
                    outcomes[k] = "collapsed";
                } catch (const CorvaneException& error) {
                    outcomes[k] = without_ids(error.what());
                }
            }
            EXPECT_EQ(outcomes[0], outcomes[1]);
        };
        for (int step = 0; step < 150 && !HasFailure(); ++step) {
            const std::optional<Request> request = random_request(asked);
            if (!request) {
                break;
            }
            asked_modifier.can_collapse_edge(line_at(asked, request->line), request->edge,
                                             request->point);
            switch (random() % 5) {
                case 0:
                case 1:
                    if (const auto other = random_request(asked)) {
                        collapse_both(*other);
                    }
                    break;
                case 2:
                    if (const auto other = random_request(asked)) {
                        asked_modifier.can_collapse_edge(line_at(asked, other->line), other->edge,
                                                         other->point);
                    }
                    break;
                case 3: {
                    const index_t u = static_cast<index_t>(random() % asked.nb_unique_vertices());
                    const Point<3> shift{{0.01, -0.02, 0.015}};
                    const auto& vertices = asked.mesh_component_vertices(u);
                    if (!vertices.empty()) {
                        const MeshComponentVertex& vertex = vertices.front();
                        Point<3> point;
                        if (vertex.component.type == Line<3>::component_type_static()) {
                            point = asked.line(vertex.component.id).mesh().point(vertex.vertex);
                        } else if (vertex.component.type == Surface<3>::component_type_static()) {
                            point = asked.surface(vertex.component.id).mesh().point(vertex.vertex);
                        } else {
                            point = asked.corner(vertex.component.id).mesh().point(vertex.vertex);
                        }
                        asked_modifier.move_point(u, point + shift);
                        twin_modifier.move_point(u, point + shift);
                    }
                    break;
                }
                default:
                    asked_modifier.clean();
                    twin_modifier.clean();
                    break;
            }
            // The queried collapse, now possibly stale.
            if (random_request(asked)) {
                collapse_both(*request);
            }
            EXPECT_TRUE(snapshot(asked) == snapshot(twin)) << "step " << step;
        }
        asked_modifier.clean();
        twin_modifier.clean();
        EXPECT_TRUE(snapshot(asked) == snapshot(twin));
        expect_sound(asked);
    }
}

// The query answers as the collapse does, argument checks included, and never changes anything.
TEST(CollapseEdgeRefusal, QueryAgreesWithTheCollapseOnBadRequests) {
    BRep model = samples::make_reference_grid(2);
    const Line<3>& line = *model.lines().begin();
    const index_t nb_edges = line.mesh().nb_edges();
    BRep other = samples::make_reference_grid(2);
    const Point<3> origin{{0, 0, 0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BRepGeometricModifier modifier{model};
    const Snapshot before = snapshot(model);
    EXPECT_FALSE(modifier.can_collapse_edge(line, nb_edges, origin));
    EXPECT_FALSE(modifier.can_collapse_edge(*other.lines().begin(), 0, origin));
    EXPECT_FALSE(modifier.can_collapse_edge(line, 0, Point<3>{{nan, 0, 0}}));
    EXPECT_TRUE(snapshot(model) == before);
}

}  // namespace
}  // namespace test
}  // namespace zelvar
