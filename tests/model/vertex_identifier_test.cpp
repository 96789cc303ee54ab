/*
 * Tests how BRep keeps each mesh component vertex bound to a unique vertex and, for each unique
 * vertex, a list of the component vertices bound to it. The fixture builds one corner and one
 * five-vertex line with five unbound unique vertices. Tests bind through BRepBuilder and read the
 * links and lists back, covering rebinding, moves, merges, mesh cleans and permutations, the
 * shared-vertex flag kept in a vertex attribute, and the model checker's view of out-of-date
 * lists. After a mesh is cleaned or permuted, update_unique_vertices_after_clean must be called
 * before the lists match the mesh again.
 */
#include <numeric>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelvar/basic/variable_attribute.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/samples/model_checker.h>

namespace zelvar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// One line of five vertices at x = 0..4 and one corner at the origin, nothing bound yet, with
// five unique vertices.
class UniqueVertices : public ::testing::Test {
protected:
    // builder_ takes model_ by reference, so model_ is declared first.
    UniqueVertices() : builder_(model_) {
        corner_ = builder_.add_corner();
        builder_.corner_mesh_builder(corner_)->create_point(Point<3>{{0, 0, 0}});
        line_ = builder_.add_line();
        auto mesh = builder_.line_mesh_builder(line_);
        for (int v = 0; v < 5; ++v) {
            mesh->create_point(Point<3>{{static_cast<double>(v), 0, 0}});
        }
        for (index_t v = 0; v + 1 < 5; ++v) {
            mesh->create_edge(v, v + 1);
        }
        // Creates unique vertices 0..4, none with any entry.
        builder_.create_unique_vertices(5);
    }

    MeshComponentVertex line_vertex(index_t v) const {
        return {model_.line(line_).component_id(), v};
    }
    MeshComponentVertex corner_vertex() const { return {model_.corner(corner_).component_id(), 0}; }
    // Line vertex v goes to unique vertex v, so each list holds one entry.
    void bind_line_in_order() {
        for (index_t v = 0; v < 5; ++v) {
            builder_.set_unique_vertex(line_vertex(v), v);
        }
    }
    // Unique vertex of every line vertex, in vertex order.
    std::vector<index_t> line_links() const {
        std::vector<index_t> links;
        for (index_t v = 0; v < model_.line(line_).mesh().nb_vertices(); ++v) {
            links.push_back(model_.unique_vertex(line_vertex(v)));
        }
        return links;
    }

    BRep model_;
    BRepBuilder builder_;
    uuid corner_;
    uuid line_;
};

TEST_F(UniqueVertices, NewVerticesAreUnbound) {
    EXPECT_EQ(model_.nb_unique_vertices(), 5U);
    EXPECT_THAT(line_links(), ElementsAre(NO_ID, NO_ID, NO_ID, NO_ID, NO_ID));
    EXPECT_EQ(model_.unique_vertex(corner_vertex()), NO_ID);
    EXPECT_THAT(model_.mesh_component_vertices(0), IsEmpty());
    // Indices continue from the 5 existing ones: one new vertex is 5, three more start at 6, for 9
    // in all.
    EXPECT_EQ(builder_.create_unique_vertex(), 5U);
    EXPECT_EQ(builder_.create_unique_vertices(3), 6U);
    EXPECT_EQ(model_.nb_unique_vertices(), 9U);
}

TEST_F(UniqueVertices, QueriesByTypeAndByComponent) {
    builder_.set_unique_vertex(corner_vertex(), 0);
    builder_.set_unique_vertex(line_vertex(0), 0);
    builder_.set_unique_vertex(line_vertex(4), 0);
    // Entries keep binding order: the corner, then line vertex 0, then line vertex 4.
    EXPECT_THAT(model_.mesh_component_vertices(0),
                ElementsAre(corner_vertex(), line_vertex(0), line_vertex(4)));
    EXPECT_EQ(model_.nb_mesh_component_vertices(0), 3U);
    EXPECT_EQ(model_.nb_mesh_component_vertices(1), 0U);
    EXPECT_THAT(model_.mesh_component_vertices(0, ComponentType{"Line"}),
                ElementsAre(line_vertex(0), line_vertex(4)));
    // Filtering by component id gives the plain vertex indices of that component.
    EXPECT_THAT(model_.mesh_component_vertices(0, line_), ElementsAre(0U, 4U));
    EXPECT_THAT(model_.mesh_component_vertices(0, corner_), ElementsAre(0U));
    EXPECT_TRUE(model_.has_mesh_component_vertices(0, ComponentType{"Corner"}));
    EXPECT_FALSE(model_.has_mesh_component_vertices(0, ComponentType{"Surface"}));
    EXPECT_TRUE(model_.has_mesh_component_vertices(0, line_));
    EXPECT_FALSE(model_.has_mesh_component_vertices(1, line_));
    // A component the model does not hold has no vertices anywhere.
    EXPECT_THAT(model_.mesh_component_vertices(0, uuid{}), IsEmpty());
    EXPECT_FALSE(model_.has_mesh_component_vertices(0, uuid{}));
}

TEST_F(UniqueVertices, VisitsTheVerticesOfOneComponent) {
    builder_.set_unique_vertex(line_vertex(3), 0);
    builder_.set_unique_vertex(corner_vertex(), 0);
    builder_.set_unique_vertex(line_vertex(1), 0);
    builder_.set_unique_vertex(line_vertex(2), 1);
    // Collects the indices the callback receives, in call order.
    const auto visited = [this](index_t unique_vertex, const uuid& component) {
        std::vector<index_t> vertices;
        model_.for_each_mesh_component_vertex(unique_vertex, component,
                                              [&vertices](index_t v) { vertices.push_back(v); });
        return vertices;
    };
    // In the order of the list, as mesh_component_vertices gives them.
    EXPECT_THAT(visited(0, line_), ElementsAre(3U, 1U));
    EXPECT_EQ(visited(0, line_), model_.mesh_component_vertices(0, line_));
    EXPECT_THAT(visited(0, corner_), ElementsAre(0U));
    EXPECT_THAT(visited(1, line_), ElementsAre(2U));
    EXPECT_THAT(visited(2, line_), IsEmpty());
    EXPECT_THAT(visited(0, uuid{}), IsEmpty());
}

TEST_F(UniqueVertices, RebindingLeavesTheOldList) {
    // Rebinding moves the entry from list 1 to list 3.
    builder_.set_unique_vertex(line_vertex(2), 1);
    builder_.set_unique_vertex(line_vertex(2), 3);
    EXPECT_THAT(model_.mesh_component_vertices(1), IsEmpty());
    EXPECT_THAT(model_.mesh_component_vertices(3), ElementsAre(line_vertex(2)));
    // Binding to the list the vertex is already in adds no second entry.
    builder_.set_unique_vertex(line_vertex(2), 3);
    EXPECT_EQ(model_.mesh_component_vertices(3).size(), 1U);
    builder_.unset_unique_vertex(line_vertex(2));
    EXPECT_EQ(model_.unique_vertex(line_vertex(2)), NO_ID);
    EXPECT_THAT(model_.mesh_component_vertices(3), IsEmpty());
}

TEST_F(UniqueVertices, MovingTheModelTakesTheListsAndLeavesAUsableModel) {
    bind_line_in_order();
    // Unbinding frees a list entry for reuse: the moved-from model must not reuse it.
    builder_.unset_unique_vertex(line_vertex(1));
    // The move takes the lists along; the earlier unbinding of vertex 1 shows as an empty list 1
    // in the new model.
    BRep moved{std::move(model_)};
    EXPECT_EQ(moved.nb_unique_vertices(), 5U);
    EXPECT_EQ(moved.nb_mesh_component_vertices(0), 1U);
    EXPECT_EQ(moved.nb_mesh_component_vertices(1), 0U);
    EXPECT_EQ(moved.mesh_component_vertices(4, line_), std::vector<index_t>{4U});

    // The builder still works on the moved-from model.
    EXPECT_EQ(model_.nb_unique_vertices(), 0U);
    const uuid corner = builder_.add_corner();
    builder_.corner_mesh_builder(corner)->create_point(Point<3>{{0, 0, 0}});
    EXPECT_EQ(builder_.create_unique_vertices(2), 0U);
    const MeshComponentVertex vertex{model_.corner(corner).component_id(), 0};
    builder_.set_unique_vertex(vertex, 1);
    EXPECT_THAT(model_.mesh_component_vertices(1), ElementsAre(vertex));
}

TEST_F(UniqueVertices, MergeMovesEveryComponentVertex) {
    bind_line_in_order();
    builder_.set_unique_vertex(corner_vertex(), 0);
    // All entries of unique vertex 0 (line vertex 0 and the corner) move to 4, joining line vertex
    // 4; entry order is not checked.
    builder_.merge_unique_vertices(4, 0);
    EXPECT_THAT(model_.mesh_component_vertices(0), IsEmpty());
    EXPECT_THAT(model_.mesh_component_vertices(4),
                UnorderedElementsAre(line_vertex(4), line_vertex(0), corner_vertex()));
    EXPECT_EQ(model_.unique_vertex(corner_vertex()), 4U);
    EXPECT_THAT(line_links(), ElementsAre(4U, 1U, 2U, 3U, 4U));
    // Line vertices 0 and 4, the line's two ends, now share unique vertex 4, so the line counts as
    // closed.
    EXPECT_TRUE(model_.is_closed(model_.line(line_)));
}

TEST_F(UniqueVertices, LinksFollowTheMeshThroughACleanAndListsAreRenumbered) {
    bind_line_in_order();
    builder_.set_unique_vertex(corner_vertex(), 0);
    // Without their edges, vertices 0 and 1 are used by nothing: the clean drops them.
    auto mesh = builder_.line_mesh_builder(line_);
    // Edge 0 joins vertices 0-1 and edge 1 joins 1-2; vertex 2 is still used by edge 2.
    mesh->retire_edge(0);
    mesh->retire_edge(1);
    const auto old_to_new = mesh->clean();
    ASSERT_THAT(old_to_new, ElementsAre(NO_ID, NO_ID, 0U, 1U, 2U));
    // The links moved with the mesh before the lists are told.
    EXPECT_THAT(line_links(), ElementsAre(2U, 3U, 4U));
    // The old-to-new map renumbers the entries: unique vertex 2 held old line vertex 2, which is
    // now vertex 0. Unique vertices 0 and 1 lose the dropped line vertices, leaving only the
    // corner on 0.
    builder_.update_unique_vertices_after_clean(line_, old_to_new);
    EXPECT_THAT(model_.mesh_component_vertices(0), ElementsAre(corner_vertex()));
    EXPECT_THAT(model_.mesh_component_vertices(1), IsEmpty());
    for (index_t u = 2; u < 5; ++u) {
        EXPECT_THAT(model_.mesh_component_vertices(u), ElementsAre(line_vertex(u - 2)));
    }
    EXPECT_TRUE(samples::check_model(model_).valid()) << samples::check_model(model_).string();
}

TEST_F(UniqueVertices, PermutationIsFollowed) {
    bind_line_in_order();
    const std::vector<index_t> permutation{4, 3, 2, 1, 0};
    // New vertex i holds old vertex permutation[i], so vertex 0 now carries old vertex 4's link to
    // unique vertex 4.
    builder_.line_mesh_builder(line_)->permute_vertices(permutation);
    EXPECT_THAT(line_links(), ElementsAre(4U, 3U, 2U, 1U, 0U));
    // For a reversal the inverse permutation is itself.
    builder_.update_unique_vertices_after_clean(line_, permutation);
    for (index_t u = 0; u < 5; ++u) {
        // For u = 0 the entry is line vertex 4, which is old vertex 0 renumbered.
        EXPECT_THAT(model_.mesh_component_vertices(u), ElementsAre(line_vertex(4 - u)));
    }
    // Bindings made after the update use the new numbering.
    builder_.set_unique_vertex(line_vertex(0), 0);
    EXPECT_THAT(model_.mesh_component_vertices(4), IsEmpty());
    EXPECT_THAT(model_.mesh_component_vertices(0), ElementsAre(line_vertex(4), line_vertex(0)));
}

TEST_F(UniqueVertices, SharedFlagFollowsEveryChangeOfTheLists) {
    // The flag of every line vertex then of the corner.
    const auto flags = [this] {
        std::vector<bool> result;
        // A mesh without the attribute, or with it under another type, counts all its vertices as
        // unshared.
        const auto read = [&result](const AttributeManager& vertices, index_t count) {
            const auto shared = std::dynamic_pointer_cast<VariableAttribute<bool>>(
                vertices.find_attribute_base(VertexIdentifier::SHARED_VERTEX_ATTRIBUTE));
            for (index_t v = 0; v < count; ++v) {
                result.push_back(shared != nullptr && shared->value_at(v));
            }
        };
        const auto& line = model_.line(line_).mesh();
        read(line.vertex_attribute_manager(), line.nb_vertices());
        const auto& corner = model_.corner(corner_).mesh();
        read(corner.vertex_attribute_manager(), corner.nb_vertices());
        return result;
    };
    bind_line_in_order();
    EXPECT_THAT(flags(), ElementsAre(false, false, false, false, false, false));
    builder_.set_unique_vertex(corner_vertex(), 0);
    // A vertex is flagged while its unique vertex lists more than one entry; here list 0 holds
    // line vertex 0 and the corner.
    EXPECT_THAT(flags(), ElementsAre(true, false, false, false, false, true));
    // Leaving a list of two unflags the one left behind.
    builder_.unset_unique_vertex(corner_vertex());
    EXPECT_THAT(flags(), ElementsAre(false, false, false, false, false, false));
    builder_.set_unique_vertex(corner_vertex(), 3);
    // Leaving list 3 keeps line vertex 3 unflagged, and joining list 1 flags line vertex 1 and the
    // corner.
    builder_.set_unique_vertex(corner_vertex(), 1);
    EXPECT_THAT(flags(), ElementsAre(false, true, false, false, false, true));
    builder_.merge_unique_vertices(4, 2);
    // Merging list 2 into 4 gives it two entries, which flags line vertices 2 and 4.
    EXPECT_THAT(flags(), ElementsAre(false, true, true, false, true, true));
    // A clean that drops the corner's partner (line vertex 1) leaves the corner alone; the
    // merged pair survives, renumbered.
    auto mesh = builder_.line_mesh_builder(line_);
    mesh->retire_edge(0);
    mesh->retire_edge(1);
    const auto old_to_new = mesh->clean();
    builder_.update_unique_vertices_after_clean(line_, old_to_new);
    // The line keeps old vertices 2, 3 and 4 as 0, 1 and 2, flagged true, false, true. The corner,
    // listed last, is alone on unique vertex 1.
    EXPECT_THAT(flags(), ElementsAre(true, false, true, false));
}

TEST_F(UniqueVertices, StaleListsAreCaughtByTheChecker) {
    bind_line_in_order();
    builder_.set_unique_vertex(corner_vertex(), 0);
    auto mesh = builder_.line_mesh_builder(line_);
    std::vector<bool> to_delete(5, false);
    to_delete[4] = true;
    // Edge 3 joins vertices 3-4; it is removed along with vertex 4, so the mesh shrinks to four
    // vertices.
    mesh->retire_edge(3);
    mesh->delete_vertices(to_delete);
    mesh->delete_edges({false, false, false, true});
    // No update: unique vertex 4 still lists a vertex that is gone.
    const auto report = samples::check_model(model_);
    EXPECT_FALSE(report.valid());
    EXPECT_THAT(report.string(), ::testing::HasSubstr("stale reverse entry"));
}

}  // namespace
}  // namespace zelvar
