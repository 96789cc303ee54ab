/*
 * Tests model copying: a builder's copy fills a target model with a source's components and
 * returns a two-way identifier mapping, while copy_components and copy_relationships do the same
 * in two separate stages. The helpers check the result through that mapping:
 * expect_complete_mapping checks the mapping's coverage, and expect_same_model checks meshes,
 * relations and unique vertices under the mapped identifiers. Other tests check copies into a
 * model that already holds components, that edits to either model never reach the other, and that
 * the staged copy gives empty meshes and throws on mapping gaps.
 */
#include <algorithm>
#include <array>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>

namespace zelvar {
namespace {

using ::testing::IsEmpty;

// Every component of the source is mapped, both ways, to a component of the same type in the
// copy, and nothing else is.
template <typename Model>
void expect_complete_mapping(const Model& source, const Model& copy,
                             const ModelCopyMapping& mapping) {
    // Each component type has its own count and has_ accessor, so these arrive as arguments while
    // the mapping checks stay shared.
    const auto check = [&](const ComponentType& type, const auto& source_range, index_t nb_copy,
                           const auto& has_in_copy) {
        // An ASSERT here returns only from the lambda, so a missing type still lets the checks for
        // the other types run.
        ASSERT_TRUE(mapping.has_mapping_type(type)) << type;
        const auto& two_way = mapping.at(type);
        EXPECT_EQ(two_way.source_to_copy.size(), source_range.size()) << type;
        EXPECT_EQ(two_way.copy_to_source.size(), source_range.size()) << type;
        // Together with the two mapping sizes, this shows the copy holds exactly the mapped
        // components and no extra ones.
        EXPECT_EQ(nb_copy, source_range.size()) << type;
        for (const auto& component : source_range) {
            const uuid& copied = two_way.source_to_copy.at(component.id());
            // The copy must get fresh identifiers, so that copying into a model that already holds
            // the source's components cannot collide.
            EXPECT_NE(copied, component.id());
            EXPECT_TRUE(has_in_copy(copied));
            EXPECT_EQ(two_way.copy_to_source.at(copied), component.id());
        }
    };
    check(ComponentType{"Corner"}, source.corners(), copy.nb_corners(),
          [&](const uuid& id) { return copy.has_corner(id); });
    check(ComponentType{"Line"}, source.lines(), copy.nb_lines(),
          [&](const uuid& id) { return copy.has_line(id); });
    check(ComponentType{"Surface"}, source.surfaces(), copy.nb_surfaces(),
          [&](const uuid& id) { return copy.has_surface(id); });
}

// Rewrites a list of source descriptors into copy identifiers while keeping its order, so
// comparing it with the copy's list also checks the order.
std::vector<ComponentDescriptor> mapped(const std::vector<ComponentDescriptor>& list,
                                        const ModelCopyMapping& mapping) {
    std::vector<ComponentDescriptor> result;
    result.reserve(list.size());
    for (const auto& descriptor : list) {
        result.push_back(
            {descriptor.type, mapping.at(descriptor.type).source_to_copy.at(descriptor.id)});
    }
    return result;
}

// The copy holds the same meshes, relations and unique vertices as the source, under the
// mapped identifiers, and the unique vertices of the source shifted by offset.
void expect_same_model(const BRep& source, const BRep& copy, const ModelCopyMapping& mapping,
                       index_t offset) {
    // Lines are compared vertex by vertex, so the copy must keep vertex numbering and not only the
    // vertex count.
    for (const auto& line : source.lines()) {
        const auto& copied = copy.line(mapping.at(ComponentType{"Line"}).copy_of(line.id()));
        ASSERT_EQ(copied.mesh().nb_vertices(), line.mesh().nb_vertices());
        ASSERT_EQ(copied.mesh().nb_edges(), line.mesh().nb_edges());
        for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
            EXPECT_EQ(copied.mesh().point(v).values(), line.mesh().point(v).values());
            // The unique vertices of the copy are the source's shifted by offset. For example, if
            // the target held 9 unique vertices before the copy, source unique vertex 2 must
            // become 11.
            EXPECT_EQ(copy.unique_vertex({copied.component_id(), v}),
                      source.unique_vertex({line.component_id(), v}) + offset);
        }
        // Both boundaries and incidences are compared, so relations must be copied in both
        // directions, with their order kept.
        EXPECT_EQ(copy.boundaries(copied.id()), mapped(source.boundaries(line.id()), mapping));
        EXPECT_EQ(copy.incidences(copied.id()), mapped(source.incidences(line.id()), mapping));
        EXPECT_EQ(copy.is_closed(copied), source.is_closed(line));
    }
    for (const auto& surface : source.surfaces()) {
        const auto& copied =
            copy.surface(mapping.at(ComponentType{"Surface"}).copy_of(surface.id()));
        EXPECT_EQ(copied.mesh_kind(), surface.mesh_kind());
        ASSERT_EQ(copied.mesh().nb_polygons(), surface.mesh().nb_polygons());
        for (index_t p = 0; p < surface.mesh().nb_polygons(); ++p) {
            // Polygons are compared by local index, so the copy must keep both the polygon order
            // and the corner order inside each polygon.
            for (local_index_t k = 0; k < surface.mesh().nb_polygon_vertices(p); ++k) {
                EXPECT_EQ(copied.mesh().polygon_vertex({p, k}),
                          surface.mesh().polygon_vertex({p, k}));
            }
        }
        EXPECT_EQ(copy.boundaries(copied.id()), mapped(source.boundaries(surface.id()), mapping));
    }
    // The expected list is built in the source's order, so the copy must link mesh component
    // vertices in that same order.
    for (index_t u = 0; u < source.nb_unique_vertices(); ++u) {
        std::vector<MeshComponentVertex> expected;
        for (const auto& vertex : source.mesh_component_vertices(u)) {
            expected.push_back({{vertex.component.type,
                                 mapping.at(vertex.component.type).copy_of(vertex.component.id)},
                                vertex.vertex});
        }
        EXPECT_EQ(copy.mesh_component_vertices(u + offset), expected) << u;
    }
}

// The parameter selects one of the sample models; Range(0, 4) below covers each switch case once.
class ModelCopy : public ::testing::TestWithParam<int> {
protected:
    static BRep sample(int which) {
        switch (which) {
            case 0:
                return samples::make_cube(3);
            case 1:
                return samples::make_closed_lines(12);
            case 2:
                return samples::make_fins(2);
            default:
                return samples::make_polygonal_square(3);
        }
    }
};

// This test copies into an empty model, so no unique vertex shift is expected and the offset is 0.
TEST_P(ModelCopy, IsDeepAndComplete) {
    const BRep source = sample(GetParam());
    BRep copy;
    const auto mapping = BRepBuilder{copy}.copy(source);
    expect_complete_mapping(source, copy, mapping);
    EXPECT_EQ(copy.nb_unique_vertices(), source.nb_unique_vertices());
    expect_same_model(source, copy, mapping, 0);
    EXPECT_TRUE(samples::check_model(copy).valid()) << samples::check_model(copy).string();
}

TEST_P(ModelCopy, AppendsToAModelThatHasComponents) {
    const BRep source = sample(GetParam());
    BRep target = samples::make_reference_grid(2);
    // These counts are read before the copy; the offset is the number of unique vertices the
    // target held before it.
    const index_t offset = target.nb_unique_vertices();
    const index_t nb_lines = target.nb_lines();
    const auto mapping = BRepBuilder{target}.copy(source);
    EXPECT_EQ(target.nb_lines(), nb_lines + source.nb_lines());
    EXPECT_EQ(target.nb_unique_vertices(), offset + source.nb_unique_vertices());
    expect_same_model(source, target, mapping, offset);
    EXPECT_TRUE(samples::check_model(target).valid()) << samples::check_model(target).string();
}

INSTANTIATE_TEST_SUITE_P(Samples, ModelCopy, ::testing::Range(0, 4));

// Changes are made first to the copy and then to the source, to show that neither model shares
// meshes or unique vertices with the other.
TEST(ModelCopyIndependence, EditingOneLeavesTheOther) {
    BRep source = samples::make_cube(2);
    BRep copy;
    const auto mapping = BRepBuilder{copy}.copy(source);
    const auto& source_line = *source.lines().begin();
    const uuid copy_line = mapping.at(ComponentType{"Line"}).copy_of(source_line.id());
    const Point<3> source_point = source_line.mesh().point(1);
    const index_t source_vertices = source_line.mesh().nb_vertices();
    // The source's unique vertex and its list are saved before the copy is edited, so that any
    // change leaking back to the source shows up.
    const index_t u = source.unique_vertex({source_line.component_id(), 1});
    const auto source_list = source.mesh_component_vertices(u);

    {
        BRepBuilder builder{copy};
        auto mesh = builder.line_mesh_builder(copy_line);
        mesh->set_point(1, Point<3>{{5, 5, 5}});
        mesh->create_point(Point<3>{{6, 6, 6}});
        // This moves the copy's vertex 1 to a newly created unique vertex, which must not change
        // the list held by the source.
        builder.set_unique_vertex({{ComponentType{"Line"}, copy_line}, 1},
                                  builder.create_unique_vertex());
        builder.add_corner();
    }
    EXPECT_EQ(source_line.mesh().point(1).values(), source_point.values());
    EXPECT_EQ(source_line.mesh().nb_vertices(), source_vertices);
    EXPECT_EQ(source.mesh_component_vertices(u), source_list);
    // The corner was added to the copy only, so the source must keep its count.
    EXPECT_EQ(source.nb_corners(), 8U);
    // create_unique_vertex added exactly one unique vertex, and only to the copy.
    EXPECT_EQ(source.nb_unique_vertices() + 1, copy.nb_unique_vertices());

    {
        BRepBuilder builder{source};
        builder.line_mesh_builder(source_line.id())->set_point(0, Point<3>{{-1, -1, -1}});
        // The unset and the moved point on the source side must leave the copy's vertex 0 linked,
        // at the position the test expects.
        builder.unset_unique_vertex({source_line.component_id(), 0});
    }
    const auto& copied = copy.line(copy_line);
    EXPECT_EQ(copied.mesh().point(0).values(), (std::array<double, 3>{0, 0, 0}));
    EXPECT_NE(copy.unique_vertex({copied.component_id(), 0}), NO_ID);
}

TEST(ModelCopyIndependence, AttributesAreCopiedNotShared) {
    BRep source = samples::make_reference_grid(2);
    const auto& line = *source.lines().begin();
    // The attribute is created on the source mesh before the copy, so the copy has to bring it
    // across with its stored value.
    auto weight =
        line.mesh().vertex_attribute_manager().find_or_create_attribute<VariableAttribute, double>(
            "weight", 0.0, {});
    weight->store_value(1, 2.5);
    BRep copy;
    const auto mapping = BRepBuilder{copy}.copy(source);
    const auto& copied = copy.line(mapping.at(ComponentType{"Line"}).copy_of(line.id()));
    const auto copied_weight =
        copied.mesh()
            .vertex_attribute_manager()
            .find_or_create_attribute<VariableAttribute, double>("weight", 0.0, {});
    EXPECT_EQ(copied_weight->value_at(1), 2.5);
    // Writing to the copy's attribute must leave the source's value at 2.5, which shows the two
    // attributes are separate objects.
    copied_weight->store_value(1, 7.0);
    EXPECT_EQ(weight->value_at(1), 2.5);
}

TEST(CopyComponents, GivesEmptyMeshesAndCornerUniqueVertices) {
    const BRep source = samples::make_polygonal_square(3);
    BRep output;
    BRepBuilder builder{output};
    const auto mapping = builder.copy_components(source);
    expect_complete_mapping(source, output, mapping);
    // copy_components creates exactly one unique vertex per corner, and no others.
    EXPECT_EQ(output.nb_unique_vertices(), source.nb_corners());
    std::vector<index_t> corner_vertices;
    for (const auto& corner : output.corners()) {
        ASSERT_EQ(corner.mesh().nb_vertices(), 1U);
        const auto& original =
            source.corner(mapping.at(ComponentType{"Corner"}).source_of(corner.id()));
        EXPECT_EQ(corner.mesh().point(0).values(), original.mesh().point(0).values());
        // Each corner gets its own unique vertex, linked only to that corner's vertex 0. The sort
        // and unique step below checks that no two corners share one.
        const index_t u = output.unique_vertex({corner.component_id(), 0});
        ASSERT_NE(u, NO_ID);
        EXPECT_EQ(output.mesh_component_vertices(u),
                  (std::vector<MeshComponentVertex>{{corner.component_id(), 0}}));
        corner_vertices.push_back(u);
    }
    std::sort(corner_vertices.begin(), corner_vertices.end());
    EXPECT_EQ(std::unique(corner_vertices.begin(), corner_vertices.end()), corner_vertices.end());
    for (const auto& line : output.lines()) {
        EXPECT_EQ(line.mesh().nb_vertices(), 0U);
        EXPECT_EQ(line.mesh().nb_edges(), 0U);
        EXPECT_EQ(output.nb_boundaries(line.id()), 0U);
    }
    for (const auto& surface : output.surfaces()) {
        EXPECT_EQ(surface.mesh().nb_vertices(), 0U);
        EXPECT_EQ(surface.mesh().nb_polygons(), 0U);
        // Surfaces are expected to come out polygonal with empty meshes, whatever mesh kind the
        // source surface had.
        EXPECT_EQ(surface.mesh_kind(), SurfaceMeshKind::polygonal);
    }

    // Relations need the mapping from copy_components, so this call must come after it.
    builder.copy_relationships(mapping, source);
    for (const auto& line : source.lines()) {
        const uuid copied = mapping.at(ComponentType{"Line"}).copy_of(line.id());
        EXPECT_EQ(output.boundaries(copied), mapped(source.boundaries(line.id()), mapping));
        EXPECT_EQ(output.incidences(copied), mapped(source.incidences(line.id()), mapping));
    }
    // Copying the relations again adds nothing.
    builder.copy_relationships(mapping, source);
    // The fixed count of 4 shows the second copy_relationships call added no duplicate boundaries.
    for (const auto& surface : source.surfaces()) {
        const uuid copied = mapping.at(ComponentType{"Surface"}).copy_of(surface.id());
        EXPECT_EQ(output.nb_boundaries(copied), 4U);
    }
}

TEST(CopyComponents, MissingMappingEntriesThrow) {
    const BRep source = samples::make_cube(1);
    BRep output;
    BRepBuilder builder{output};
    auto mapping = builder.copy_components(source);
    // Removing one corner's entry means any relation that names this corner can no longer be
    // translated to the copy.
    mapping.at(ComponentType{"Corner"}).source_to_copy.erase(source.corners().begin()->id());
    // The error from the missing entry surfaces as std::out_of_range rather than being skipped.
    EXPECT_THROW(builder.copy_relationships(mapping, source), std::out_of_range);
}

TEST(SectionCopy, CopiesAndCopiesComponents) {
    const Section source = samples::make_square_blocks(2, 2, 2);
    Section copy;
    const auto mapping = SectionBuilder{copy}.copy(source);
    expect_complete_mapping(source, copy, mapping);
    EXPECT_EQ(copy.nb_unique_vertices(), source.nb_unique_vertices());
    EXPECT_TRUE(samples::check_model(copy).valid()) << samples::check_model(copy).string();

    Section output;
    SectionBuilder builder{output};
    const auto output_mapping = builder.copy_components(source);
    // The same two-stage flow applies to a Section: components first, then relations that use
    // their mapping.
    builder.copy_relationships(output_mapping, source);
    expect_complete_mapping(source, output, output_mapping);
    for (const auto& surface : output.surfaces()) {
        EXPECT_EQ(output.nb_boundaries(surface.id()), 4U);
        EXPECT_THAT(surface.mesh().nb_polygons(), 0U);
    }
    // The copied line meshes are empty, so unique vertex 0 must not be linked to any line vertex.
    EXPECT_THAT(output.mesh_component_vertices(0, ComponentType{"Line"}), IsEmpty());
}

}  // namespace
}  // namespace zelvar
