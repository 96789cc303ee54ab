/*
 * Unit tests for the BRep component store, its relationships, line closure, the error messages
 * thrown on bad calls and ModelCopyMapping lookups. Components are made with BRepBuilder and read
 * back through the BRep. ids_of and ids_of_range flatten descriptor lists or component ranges into
 * uuid vectors so gmock matchers can compare them in order. LineFixture builds chain-shaped lines
 * with optional unique-vertex bindings for the closure tests, and the error test runs a table of
 * calls that each must throw.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/samples/sample_models.h>

namespace zelvar {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Keeps the descriptors' order, so ElementsAre checks order as well as content.
std::vector<uuid> ids_of(const std::vector<ComponentDescriptor>& descriptors) {
    std::vector<uuid> ids;
    ids.reserve(descriptors.size());
    for (const auto& descriptor : descriptors) {
        ids.push_back(descriptor.id);
    }
    return ids;
}

template <typename Range>
std::vector<uuid> ids_of_range(const Range& range) {
    std::vector<uuid> ids;
    for (const auto& component : range) {
        ids.push_back(component.id());
    }
    return ids;
}

TEST(Components, KeepInsertionOrderAndAreFoundById) {
    BRep model;
    BRepBuilder builder{model};
    std::vector<uuid> lines;
    lines.reserve(40);
    for (int i = 0; i < 40; ++i) {
        lines.push_back(builder.add_line());
    }
    const uuid given{7, 9};
    // A caller-given id is used as is and returned.
    EXPECT_EQ(builder.add_corner(given), given);
    const uuid surface = builder.add_surface(SurfaceMeshKind::polygonal);

    EXPECT_EQ(model.nb_lines(), 40U);
    EXPECT_EQ(model.nb_corners(), 1U);
    EXPECT_EQ(model.nb_surfaces(), 1U);
    // 42 = 40 lines + 1 corner + 1 surface: nb_components counts across all types.
    EXPECT_EQ(model.nb_components(), 42U);
    // Iteration gives the lines back in the order they were added.
    EXPECT_EQ(ids_of_range(model.lines()), lines);
    for (const auto& id : lines) {
        EXPECT_EQ(model.line(id).id(), id);
        EXPECT_EQ(model.line(id).component_id(), (ComponentDescriptor{ComponentType{"Line"}, id}));
    }
    EXPECT_EQ(model.corner(given).component_id().type, ComponentType{"Corner"});
    EXPECT_TRUE(model.has_surface(surface));
    // Lookups are per type: the surface id is not found as a line.
    EXPECT_FALSE(model.has_line(surface));
    EXPECT_EQ(model.surface(surface).mesh_kind(), SurfaceMeshKind::polygonal);
}

TEST(Components, SurfaceMeshCastFollowsTheMeshKind) {
    BRep model;
    BRepBuilder builder{model};
    // With no mesh kind given, the surface mesh is triangulated, as the cast results below show.
    const uuid triangulated = builder.add_surface();
    const uuid polygonal = builder.add_surface(SurfaceMeshKind::polygonal);
    EXPECT_NO_THROW(model.surface(triangulated).mesh<TriangulatedSurface<3>>());
    // mesh<T>() casts to the requested mesh type and throws std::bad_cast when the surface holds
    // another kind. The typed builder behaves the same way, while surface_mesh_builder accepts
    // either kind.
    EXPECT_THROW(model.surface(polygonal).mesh<TriangulatedSurface<3>>(), std::bad_cast);
    EXPECT_NO_THROW(model.surface(polygonal).mesh<PolygonalSurface<3>>());
    EXPECT_THROW(builder.triangulated_surface_mesh_builder(polygonal), std::bad_cast);
    EXPECT_NE(builder.surface_mesh_builder(polygonal), nullptr);
}

TEST(Relationships, AreRecordedFromBothSidesOnceInOrder) {
    BRep model;
    BRepBuilder builder{model};
    const uuid c0 = builder.add_corner();
    const uuid c1 = builder.add_corner();
    const uuid c2 = builder.add_corner();
    const uuid line = builder.add_line();
    const uuid inner = builder.add_line();
    const uuid surface = builder.add_surface();
    // c1 is added twice: the duplicate is dropped and order follows first insertion, so boundaries
    // read c1, c0.
    builder.add_corner_line_boundary(c1, line);
    builder.add_corner_line_boundary(c0, line);
    builder.add_corner_line_boundary(c1, line);
    builder.add_line_surface_boundary(line, surface);
    builder.add_line_surface_internal_relationship(inner, surface);
    builder.add_corner_surface_internal_relationship(c2, surface);

    EXPECT_EQ(model.nb_boundaries(line), 2U);
    // boundaries(uuid) gives descriptors and boundaries(component) a range of components; both
    // keep the same order.
    EXPECT_THAT(ids_of(model.boundaries(line)), ElementsAre(c1, c0));
    EXPECT_THAT(ids_of_range(model.boundaries(model.line(line))), ElementsAre(c1, c0));
    EXPECT_THAT(ids_of_range(model.incidences(model.corner(c0))), ElementsAre(line));
    EXPECT_THAT(ids_of_range(model.incidences(model.line(line))), ElementsAre(surface));
    EXPECT_THAT(ids_of_range(model.boundaries(model.surface(surface))), ElementsAre(line));
    // nb_internals counts both internal relationships (inner and c2), while internal_lines and
    // internal_corners filter by type and give one each.
    EXPECT_EQ(model.nb_internals(surface), 2U);
    EXPECT_THAT(ids_of_range(model.internal_lines(model.surface(surface))), ElementsAre(inner));
    EXPECT_THAT(ids_of_range(model.internal_corners(model.surface(surface))), ElementsAre(c2));
    EXPECT_EQ(model.internal_lines(model.surface(surface)).size(), 1U);
    EXPECT_THAT(ids_of_range(model.embedding_surfaces(model.line(inner))), ElementsAre(surface));
    EXPECT_THAT(ids_of_range(model.embedding_surfaces(model.corner(c2))), ElementsAre(surface));
    EXPECT_EQ(model.nb_embeddings(inner), 1U);
    // An internal relationship is not an incidence: c2 is embedded in the surface yet has no
    // incidences.
    EXPECT_EQ(model.nb_incidences(c2), 0U);
    EXPECT_TRUE(model.is_boundary(c0, line));
    EXPECT_FALSE(model.is_boundary(c2, line));
    EXPECT_TRUE(model.is_internal(inner, surface));
    EXPECT_TRUE(model.boundaries(model.line(inner)).empty());
}

// A line of `count` vertices in a chain, each bound to its own unique vertex unless given.
struct LineFixture {
    // builder is built from model, so model must stay declared before builder; otherwise the
    // builder would receive an unconstructed model.
    LineFixture() : builder(model) {}

    // Points lie on the x axis at x = v, edges join v to v+1, and loop adds a closing edge from
    // count-1 to 0. unique_vertices[v] binds vertex v; the vector may be shorter than count, and
    // NO_ID entries leave that vertex unbound.
    uuid add_chain(index_t count, bool loop, std::vector<index_t> unique_vertices = {}) {
        const uuid line = builder.add_line();
        auto mesh = builder.line_mesh_builder(line);
        for (index_t v = 0; v < count; ++v) {
            mesh->create_point(Point<3>{{static_cast<double>(v), 0, 0}});
        }
        for (index_t v = 0; v + 1 < count; ++v) {
            mesh->create_edge(v, v + 1);
        }
        if (loop) {
            mesh->create_edge(count - 1, 0);
        }
        for (index_t v = 0; v < unique_vertices.size(); ++v) {
            if (unique_vertices[v] != NO_ID) {
                builder.set_unique_vertex({model.line(line).component_id(), v}, unique_vertices[v]);
            }
        }
        return line;
    }

    BRep model;
    BRepBuilder builder;
};

TEST(IsClosed, LoopsAndEndsOnOneUniqueVertex) {
    LineFixture fixture;
    // Unique vertices 0..3 are created once and shared by every case, so several lines bind to the
    // same ids.
    fixture.builder.create_unique_vertices(4);
    struct Case {
        const char* name;
        index_t vertices;
        bool loop;
        std::vector<index_t> unique_vertices;
        bool closed;
    };
    // A line counts as closed when its edges form a loop, or when it is an open chain whose two
    // ends share a unique vertex. For example, with 4 vertices bound {0,1,2,0}, the ends are
    // vertices 0 and 3, both on unique vertex 0. A single vertex or no vertex is never closed.
    const std::vector<Case> cases{
        {"loop without bindings", 4, true, {}, true},
        {"open, ends share a unique vertex", 4, false, {0, 1, 2, 0}, true},
        {"open, distinct ends", 4, false, {0, 1, 2, 3}, false},
        {"open, unbound ends", 3, false, {}, false},
        {"one edge, both ends on one unique vertex", 2, false, {1, 1}, true},
        {"no edge", 1, false, {0}, false},
        {"empty", 0, false, {}, false},
    };
    for (const auto& c : cases) {
        const uuid line = fixture.add_chain(c.vertices, c.loop, c.unique_vertices);
        EXPECT_EQ(fixture.model.is_closed(fixture.model.line(line)), c.closed) << c.name;
    }
}

TEST(IsClosed, BranchingLineIsNotClosed) {
    LineFixture fixture;
    const uuid line = fixture.add_chain(4, true);
    auto mesh = fixture.builder.line_mesh_builder(line);
    // The extra vertex gets index 4, and edge 0-4 gives vertex 0 three edges, so the loop
    // branches.
    const index_t extra = mesh->create_point(Point<3>{{0, 1, 0}});
    mesh->create_edge(0, extra);
    EXPECT_FALSE(fixture.model.is_closed(fixture.model.line(line)));
}

// Each case runs one call that must throw a CorvaneException starting with the message prefix.
TEST(Errors, NameClassAndOperation) {
    BRep model;
    BRepBuilder builder{model};
    const uuid corner = builder.add_corner();
    const uuid line = builder.add_line();
    // The line has vertices 0..2, so vertices 3 and 9 are out of range; unique vertices 0..1
    // exist, so 2, 5 and 7 do not.
    builder.line_mesh_builder(line)->create_vertices(3);
    builder.create_unique_vertices(2);
    const uuid unknown;
    Section section;
    SectionBuilder section_builder{section};

    // Each pair is an expected message prefix and a call. Messages start with the class and
    // operation in brackets, and some carry the offending id or index.
    const std::vector<std::pair<std::string, std::function<void()>>> cases{
        {"[Corners::corner] No Corner with id " + unknown.string(), [&] { model.corner(unknown); }},
        {"[Lines::line] No Line", [&] { model.line(corner); }},
        {"[Surfaces::surface] No Surface", [&] { model.surface(line); }},
        {"[Relationships::nb_boundaries] No component", [&] { model.nb_boundaries(unknown); }},
        {"[Relationships::incidences] No component", [&] { model.incidences(unknown); }},
        {"[VertexIdentifier::unique_vertex] No component",
         [&] {
             model.unique_vertex({{ComponentType{"Line"}, unknown}, 0});
         }},
        {"[VertexIdentifier::unique_vertex] Vertex 3 is out of range for Line",
         [&] {
             model.unique_vertex({model.line(line).component_id(), 3});
         }},
        {"[VertexIdentifier::unique_vertex] Component " + line.string() + " is a Line",
         [&] {
             model.unique_vertex({{ComponentType{"Surface"}, line}, 0});
         }},
        {"[VertexIdentifier::mesh_component_vertices] Unique vertex 2 does not exist",
         [&] { model.mesh_component_vertices(2); }},
        {"[VertexIdentifier::nb_mesh_component_vertices] Unique vertex 2 does not exist",
         [&] { model.nb_mesh_component_vertices(2); }},
        {"[VertexIdentifier::has_mesh_component_vertices] Unique vertex NO_ID does not exist",
         [&] { model.has_mesh_component_vertices(NO_ID, ComponentType{"Corner"}); }},
        {"[VertexIdentifier::for_each_mesh_component_vertex] Unique vertex 2 does not exist",
         [&] { model.for_each_mesh_component_vertex(2, line, [](index_t) {}); }},
        {"[BRepBuilder::set_unique_vertex] Unique vertex 5 does not exist",
         [&] {
             builder.set_unique_vertex({model.line(line).component_id(), 0}, 5);
         }},
        {"[BRepBuilder::set_unique_vertex] Vertex 9 is out of range",
         [&] {
             builder.set_unique_vertex({model.line(line).component_id(), 9}, 0);
         }},
        {"[BRepBuilder::line_mesh_builder] No Line", [&] { builder.line_mesh_builder(corner); }},
        {"[BRepBuilder::corner_mesh_builder] No Corner",
         [&] { builder.corner_mesh_builder(line); }},
        {"[BRepBuilder::add_corner] The model already has a component with id",
         [&] { builder.add_corner(line); }},
        {"[BRepBuilder::add_corner_line_boundary] No Corner",
         [&] { builder.add_corner_line_boundary(line, line); }},
        {"[BRepBuilder::add_line_surface_boundary] No Surface",
         [&] { builder.add_line_surface_boundary(line, line); }},
        {"[BRepBuilder::merge_unique_vertices] Unique vertex 7 does not exist",
         [&] { builder.merge_unique_vertices(0, 7); }},
        {"[BRepBuilder::update_unique_vertices_after_clean] No component",
         [&] { builder.update_unique_vertices_after_clean(unknown, {}); }},
        {"[SectionBuilder::surface_mesh_builder] No Surface",
         [&] { section_builder.surface_mesh_builder(unknown); }},
    };
    for (const auto& c : cases) {
        // A call that returns counts as a failure. Only CorvaneException is caught, so any other
        // exception escapes and fails the test.
        try {
            c.second();
            ADD_FAILURE() << "no exception for " << c.first;
        } catch (const CorvaneException& exception) {
            // StartsWith lets the message carry more text after the checked prefix.
            EXPECT_THAT(exception.what(), StartsWith(c.first));
        }
    }
    // A failed call leaves the model as it was.
    EXPECT_EQ(model.nb_components(), 2U);
    EXPECT_EQ(model.nb_unique_vertices(), 2U);
    EXPECT_EQ(model.mesh_component_vertices(0).size(), 0U);
}

TEST(ModelCopyMapping, LookupsThrowOutOfRangeWhenMissing) {
    ModelCopyMapping mapping;
    const uuid source;
    const uuid copy;
    // map records the pair in both directions under the Line type.
    mapping.map(ComponentType{"Line"}, source, copy);
    EXPECT_TRUE(mapping.has_mapping_type(ComponentType{"Line"}));
    EXPECT_FALSE(mapping.has_mapping_type(ComponentType{"Corner"}));
    EXPECT_EQ(mapping.at(ComponentType{"Line"}).source_to_copy.at(source), copy);
    EXPECT_EQ(mapping.at(ComponentType{"Line"}).copy_to_source.at(copy), source);
    // at throws std::out_of_range for a type that was never mapped; within a type,
    // source_to_copy.at with a copy id is expected to throw too.
    EXPECT_THROW(mapping.at(ComponentType{"Corner"}), std::out_of_range);
    EXPECT_THROW(mapping.at(ComponentType{"Line"}).source_to_copy.at(copy), std::out_of_range);
    const ModelCopyMapping& constant = mapping;
    // The const accessor mapping() throws the same way for an unmapped type.
    EXPECT_THROW(constant.mapping(ComponentType{"Surface"}), std::out_of_range);
}

}  // namespace
}  // namespace zelvar
