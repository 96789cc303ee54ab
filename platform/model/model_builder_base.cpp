/*
 * Carries out every change a section or BRep builder makes to its model: it checks the arguments,
 * then writes the model's component stores, Relationships and VertexIdentifier through their
 * private members. Each new component goes through one of three add_*_component helpers, which
 * store it and then register it with the relations and with the unique-vertex links, in that
 * order. copy clones meshes together with their link attributes, shifts those links past the
 * model's existing unique vertices, then appends the reverse lists and the relations.
 * copy_components copies only the components, plus a fresh binding for each corner.
 */
#include <zelvar/model/model_builder_base.h>

#include <string>
#include <utility>

#include <absl/strings/str_cat.h>

#include <zelvar/basic/corvane_exception.h>

// Operation names for error messages, per model kind.
#define ZELVAR_WHERE(operation) \
    (dim == 3 ? "BRepBuilder::" operation : "SectionBuilder::" operation)

namespace zelvar {
namespace detail {
namespace {

// Every component type present, even when the source has none of it. Take references into it
// only once all types are in: the map moves its entries when it grows.
template <index_t dim>
ModelCopyMapping empty_mapping() {
    // Each call to mapping() inserts that type's empty two-way mapping, so callers can use at()
    // for all three types even when the source has none of a type.
    ModelCopyMapping mapping;
    mapping.mapping(Corner<dim>::component_type_static());
    mapping.mapping(Line<dim>::component_type_static());
    mapping.mapping(Surface<dim>::component_type_static());
    return mapping;
}

}  // namespace

template <index_t dim>
void ModelBuilderBase<dim>::check_new_id(const uuid& id, const char* where) const {
    // Runs before anything is added, so a duplicate identifier throws with the model still
    // unchanged.
    if (model_.has_component(id)) {
        throw CorvaneException{
            absl::StrCat("[", where, "] The model already has a component with id ", id.string())};
    }
}

template <index_t dim>
Corner<dim>& ModelBuilderBase<dim>::add_corner_component(const uuid& id,
                                                         std::unique_ptr<PointSet<dim>> mesh,
                                                         index_t offset) {
    // The store takes ownership of the component, and the returned reference is what the caller
    // keeps. The descriptor is then registered in Relationships and in VertexIdentifier, so every
    // stored corner can take relations and unique-vertex links.
    auto& corner =
        model_.Corners<dim>::store_.add(std::make_unique<Corner<dim>>(id, std::move(mesh)));
    const auto descriptor = corner.component_id();
    model_.Relationships::register_component(descriptor);
    // The offset shifts any link values the mesh already carries. It is 0 for a new empty mesh;
    // copy passes the number of unique vertices the model had before the copy.
    static_cast<VertexIdentifier&>(model_).register_component(
        descriptor, corner.mesh().vertex_attribute_manager(), offset);
    return corner;
}

template <index_t dim>
Line<dim>& ModelBuilderBase<dim>::add_line_component(const uuid& id,
                                                     std::unique_ptr<EdgedCurve<dim>> mesh,
                                                     index_t offset) {
    auto& line = model_.Lines<dim>::store_.add(std::make_unique<Line<dim>>(id, std::move(mesh)));
    const auto descriptor = line.component_id();
    model_.Relationships::register_component(descriptor);
    static_cast<VertexIdentifier&>(model_).register_component(
        descriptor, line.mesh().vertex_attribute_manager(), offset);
    return line;
}

template <index_t dim>
Surface<dim>& ModelBuilderBase<dim>::add_surface_component(const uuid& id,
                                                           std::unique_ptr<SurfaceMesh<dim>> mesh,
                                                           index_t offset) {
    auto& surface =
        model_.Surfaces<dim>::store_.add(std::make_unique<Surface<dim>>(id, std::move(mesh)));
    const auto descriptor = surface.component_id();
    model_.Relationships::register_component(descriptor);
    static_cast<VertexIdentifier&>(model_).register_component(
        descriptor, surface.mesh().vertex_attribute_manager(), offset);
    return surface;
}

template <index_t dim>
const uuid& ModelBuilderBase<dim>::add_corner() {
    // A default-constructed uuid serves as the fresh identifier; it still goes through
    // check_new_id like a given one.
    return add_corner(uuid{});
}

template <index_t dim>
const uuid& ModelBuilderBase<dim>::add_corner(const uuid& id) {
    check_new_id(id, ZELVAR_WHERE("add_corner"));
    // The returned identifier is a reference into the stored component, so it stays valid while
    // the corner stays in the model.
    return add_corner_component(id, std::make_unique<PointSet<dim>>(), 0).id();
}

template <index_t dim>
const uuid& ModelBuilderBase<dim>::add_line() {
    return add_line(uuid{});
}

template <index_t dim>
const uuid& ModelBuilderBase<dim>::add_line(const uuid& id) {
    check_new_id(id, ZELVAR_WHERE("add_line"));
    return add_line_component(id, std::make_unique<EdgedCurve<dim>>(), 0).id();
}

template <index_t dim>
const uuid& ModelBuilderBase<dim>::add_surface(SurfaceMeshKind kind) {
    return add_surface(uuid{}, kind);
}

template <index_t dim>
const uuid& ModelBuilderBase<dim>::add_surface(const uuid& id, SurfaceMeshKind kind) {
    check_new_id(id, ZELVAR_WHERE("add_surface"));
    std::unique_ptr<SurfaceMesh<dim>> mesh;
    // Any kind other than triangulated gets a polygonal mesh.
    if (kind == SurfaceMeshKind::triangulated) {
        mesh = std::make_unique<TriangulatedSurface<dim>>();
    } else {
        mesh = std::make_unique<PolygonalSurface<dim>>();
    }
    return add_surface_component(id, std::move(mesh), 0).id();
}

template <index_t dim>
void ModelBuilderBase<dim>::add_corner_line_boundary(const uuid& corner, const uuid& line) {
    // Both lookups only validate: at() throws a CorvaneException for an unknown id, naming this
    // operation. They run before the relation is written, so a bad argument leaves the model
    // unchanged. The corner is checked first, so its error is the one reported when both ids are
    // wrong.
    constexpr const char* where = ZELVAR_WHERE("add_corner_line_boundary");
    model_.Corners<dim>::store_.at(corner, where);
    model_.Lines<dim>::store_.at(line, where);
    model_.add_boundary_relation(corner, line, where);
}

template <index_t dim>
void ModelBuilderBase<dim>::add_line_surface_boundary(const uuid& line, const uuid& surface) {
    constexpr const char* where = ZELVAR_WHERE("add_line_surface_boundary");
    // The boundary goes from the line to the surface; the lookups also reject a surface id given
    // as the line, because each store holds only its own type.
    model_.Lines<dim>::store_.at(line, where);
    model_.Surfaces<dim>::store_.at(surface, where);
    model_.add_boundary_relation(line, surface, where);
}

template <index_t dim>
void ModelBuilderBase<dim>::add_line_surface_internal_relationship(const uuid& line,
                                                                   const uuid& surface) {
    constexpr const char* where = ZELVAR_WHERE("add_line_surface_internal_relationship");
    // An internal relation puts the line inside the surface; it is kept apart from the boundary
    // lists.
    model_.Lines<dim>::store_.at(line, where);
    model_.Surfaces<dim>::store_.at(surface, where);
    model_.add_internal_relation(line, surface, where);
}

template <index_t dim>
void ModelBuilderBase<dim>::add_corner_surface_internal_relationship(const uuid& corner,
                                                                     const uuid& surface) {
    constexpr const char* where = ZELVAR_WHERE("add_corner_surface_internal_relationship");
    model_.Corners<dim>::store_.at(corner, where);
    model_.Surfaces<dim>::store_.at(surface, where);
    model_.add_internal_relation(corner, surface, where);
}

template <index_t dim>
std::unique_ptr<PointSetBuilder<dim>> ModelBuilderBase<dim>::corner_mesh_builder(const uuid& id) {
    auto& corner = model_.Corners<dim>::store_.at(id, ZELVAR_WHERE("corner_mesh_builder"));
    // The builder edits the corner's mesh in place. Vertices it adds have no unique vertex until
    // set_unique_vertex binds them.
    return std::make_unique<PointSetBuilder<dim>>(corner.modifiable_mesh());
}

template <index_t dim>
std::unique_ptr<EdgedCurveBuilder<dim>> ModelBuilderBase<dim>::line_mesh_builder(const uuid& id) {
    // Only a lookup: several threads may ask at once for different lines.
    auto& line = model_.Lines<dim>::store_.at(id, ZELVAR_WHERE("line_mesh_builder"));
    return std::make_unique<EdgedCurveBuilder<dim>>(line.modifiable_mesh());
}

template <index_t dim>
std::unique_ptr<SurfaceMeshBuilder<dim>> ModelBuilderBase<dim>::surface_mesh_builder(
    const uuid& id) {
    auto& surface = model_.Surfaces<dim>::store_.at(id, ZELVAR_WHERE("surface_mesh_builder"));
    // The surface's mesh kind is not checked here, so this builder works for triangulated and
    // polygonal surfaces alike.
    return SurfaceMeshBuilder<dim>::create(surface.modifiable_mesh());
}

template <index_t dim>
std::unique_ptr<TriangulatedSurfaceBuilder<dim>>
ModelBuilderBase<dim>::triangulated_surface_mesh_builder(const uuid& id) {
    auto& surface =
        model_.Surfaces<dim>::store_.at(id, ZELVAR_WHERE("triangulated_surface_mesh_builder"));
    // The cast is on a reference, so a polygonal surface makes it throw std::bad_cast instead of
    // returning null.
    return std::make_unique<TriangulatedSurfaceBuilder<dim>>(
        dynamic_cast<TriangulatedSurface<dim>&>(surface.modifiable_mesh()));
}

template <index_t dim>
std::unique_ptr<PolygonalSurfaceBuilder<dim>> ModelBuilderBase<dim>::polygonal_surface_mesh_builder(
    const uuid& id) {
    auto& surface =
        model_.Surfaces<dim>::store_.at(id, ZELVAR_WHERE("polygonal_surface_mesh_builder"));
    return std::make_unique<PolygonalSurfaceBuilder<dim>>(
        dynamic_cast<PolygonalSurface<dim>&>(surface.modifiable_mesh()));
}

template <index_t dim>
index_t ModelBuilderBase<dim>::create_unique_vertex() {
    // Returns the index of the single new vertex, which is the model's count before the call.
    return model_.create_unique_vertices(1);
}

template <index_t dim>
index_t ModelBuilderBase<dim>::create_unique_vertices(index_t count) {
    return model_.create_unique_vertices(count);
}

template <index_t dim>
void ModelBuilderBase<dim>::set_unique_vertex(const MeshComponentVertex& vertex,
                                              index_t unique_vertex) {
    model_.VertexIdentifier::set_unique_vertex(vertex, unique_vertex,
                                               ZELVAR_WHERE("set_unique_vertex"));
}

template <index_t dim>
void ModelBuilderBase<dim>::set_unique_vertex(MeshComponentVertex&& vertex, index_t unique_vertex) {
    // The vertex is moved into a local and handled like a const one, so both overloads share one
    // code path.
    const MeshComponentVertex taken = std::move(vertex);
    set_unique_vertex(taken, unique_vertex);
}

template <index_t dim>
void ModelBuilderBase<dim>::unset_unique_vertex(const MeshComponentVertex& vertex) {
    model_.VertexIdentifier::unset_unique_vertex(vertex, ZELVAR_WHERE("unset_unique_vertex"));
}

template <index_t dim>
void ModelBuilderBase<dim>::merge_unique_vertices(index_t kept, index_t removed) {
    model_.VertexIdentifier::merge_unique_vertices(kept, removed,
                                                   ZELVAR_WHERE("merge_unique_vertices"));
}

template <index_t dim>
void ModelBuilderBase<dim>::update_unique_vertices_after_clean(
    const uuid& component, absl::Span<const index_t> old_to_new) {
    model_.update_after_clean(component, old_to_new,
                              ZELVAR_WHERE("update_unique_vertices_after_clean"));
}

template <index_t dim>
ModelCopyMapping ModelBuilderBase<dim>::copy(const ModelBase<dim>& source) {
    // Source unique vertex u becomes offset + u here. For example, if the model already has 10
    // unique vertices, the source's unique vertex 3 becomes 13.
    const index_t offset = model_.nb_unique_vertices();
    ModelCopyMapping mapping = empty_mapping<dim>();
    // These references are taken only after empty_mapping has inserted all three types, so no
    // later insertion can move them.
    auto& corners = mapping.at(Corner<dim>::component_type_static());
    auto& lines = mapping.at(Line<dim>::component_type_static());
    auto& surfaces = mapping.at(Surface<dim>::component_type_static());
    for (const auto& corner : source.corners()) {
        const uuid id;
        // The clone keeps the source's link attribute, and registration shifts those links by the
        // offset.
        add_corner_component(id, corner.mesh().clone(), offset);
        corners.map(corner.id(), id);
    }
    for (const auto& line : source.lines()) {
        const uuid id;
        add_line_component(id, line.mesh().clone(), offset);
        lines.map(line.id(), id);
    }
    for (const auto& surface : source.surfaces()) {
        const uuid id;
        add_surface_component(id, surface.mesh().clone(), offset);
        surfaces.map(surface.id(), id);
    }
    // The new unique vertices take indices offset to offset + n - 1, matching the shifted links
    // already in the cloned meshes.
    model_.create_unique_vertices(source.nb_unique_vertices());
    // Runs after all components are registered and the mapping is complete, because the lists are
    // renamed through the mapping and must point at registered components.
    model_.copy_reverse_lists(source, mapping, offset);
    model_.copy_relations(source, mapping, ZELVAR_WHERE("copy"));
    return mapping;
}

template <index_t dim>
ModelCopyMapping ModelBuilderBase<dim>::copy_components(const ModelBase<dim>& source) {
    ModelCopyMapping mapping = empty_mapping<dim>();
    auto& corners = mapping.at(Corner<dim>::component_type_static());
    auto& lines = mapping.at(Line<dim>::component_type_static());
    auto& surfaces = mapping.at(Surface<dim>::component_type_static());
    for (const auto& corner : source.corners()) {
        const uuid id;
        // Only the corner's mesh is kept; lines and surfaces start empty below.
        auto mesh = corner.mesh().clone();
        // The source's links mean nothing here.
        mesh->vertex_attribute_manager().delete_attribute(
            VertexIdentifier::UNIQUE_VERTEX_ATTRIBUTE);
        // With both attributes gone, registration finds no old link values to keep and starts the
        // corner unbound.
        mesh->vertex_attribute_manager().delete_attribute(
            VertexIdentifier::SHARED_VERTEX_ATTRIBUTE);
        auto& copied = add_corner_component(id, std::move(mesh), 0);
        // Each copied corner gets its own unique vertex, and every vertex of its mesh is bound to
        // it. A corner mesh with no vertices still gets one unique vertex, whose list stays empty.
        const index_t unique_vertex = model_.create_unique_vertices(1);
        const auto descriptor = copied.component_id();
        for (index_t v = 0; v < copied.mesh().nb_vertices(); ++v) {
            model_.VertexIdentifier::set_unique_vertex({descriptor, v}, unique_vertex,
                                                       ZELVAR_WHERE("copy_components"));
        }
        corners.map(corner.id(), id);
    }
    for (const auto& line : source.lines()) {
        const uuid id;
        add_line_component(id, std::make_unique<EdgedCurve<dim>>(), 0);
        lines.map(line.id(), id);
    }
    for (const auto& surface : source.surfaces()) {
        const uuid id;
        std::unique_ptr<SurfaceMesh<dim>> mesh;
        // Keeps the source surface's mesh kind, so triangulated_surface_mesh_builder or
        // polygonal_surface_mesh_builder still fits the copy.
        if (surface.mesh_kind() == SurfaceMeshKind::triangulated) {
            mesh = std::make_unique<TriangulatedSurface<dim>>();
        } else {
            mesh = std::make_unique<PolygonalSurface<dim>>();
        }
        add_surface_component(id, std::move(mesh), 0);
        surfaces.map(surface.id(), id);
    }
    return mapping;
}

template <index_t dim>
void ModelBuilderBase<dim>::copy_relationships(const ModelCopyMapping& mapping,
                                               const Relationships& source) {
    // The mapping is read as given, so it can come from copy_components: together the two calls
    // copy components and relations without meshes.
    model_.copy_relations(source, mapping, ZELVAR_WHERE("copy_relationships"));
}

// Explicit instantiations matching the extern declarations in the header, for the two- and
// three-dimensional models.
template class ModelBuilderBase<2>;
template class ModelBuilderBase<3>;

}  // namespace detail
}  // namespace zelvar

#undef ZELVAR_WHERE
