#pragma once

#include <memory>

#include <absl/types/span.h>

#include <zelvar/basic/mesh_component_vertex.h>
#include <zelvar/mesh/edged_curve_builder.h>
#include <zelvar/mesh/point_set_builder.h>
#include <zelvar/mesh/polygonal_surface_builder.h>
#include <zelvar/mesh/surface_mesh_builder.h>
#include <zelvar/mesh/triangulated_surface_builder.h>
#include <zelvar/model/model_base.h>
#include <zelvar/model/model_copy_mapping.h>
#include <zelvar/model/model_export.h>

namespace zelvar {
namespace detail {

// What BRepBuilder and SectionBuilder share. A builder refers to its model, which must outlive
// it. Bad arguments give a CorvaneException "[BRepBuilder::<operation>] ..." (or
// "[SectionBuilder::...]") and leave the model unchanged.
//
// Threads: line_mesh_builder (and the other mesh-builder getters) may be called from several
// threads at once, also while other threads run const queries on the model; every other
// operation writes the model and must run alone.
template <index_t dim>
class ZELVAR_MODEL_API ModelBuilderBase {
public:
    // Components, with a fresh or a given identifier (which must be new to the model). A corner
    // starts with an empty mesh: give it its one vertex through corner_mesh_builder.
    const uuid& add_corner();
    const uuid& add_corner(const uuid& id);
    const uuid& add_line();
    const uuid& add_line(const uuid& id);
    const uuid& add_surface(SurfaceMeshKind kind = SurfaceMeshKind::triangulated);
    const uuid& add_surface(const uuid& id, SurfaceMeshKind kind = SurfaceMeshKind::triangulated);

    // Relations; adding one that exists already changes nothing.
    void add_corner_line_boundary(const uuid& corner, const uuid& line);
    void add_line_surface_boundary(const uuid& line, const uuid& surface);
    void add_line_surface_internal_relationship(const uuid& line, const uuid& surface);
    void add_corner_surface_internal_relationship(const uuid& corner, const uuid& surface);
    void add_corner_line_boundary(const Corner<dim>& corner, const Line<dim>& line) {
        add_corner_line_boundary(corner.id(), line.id());
    }
    void add_line_surface_boundary(const Line<dim>& line, const Surface<dim>& surface) {
        add_line_surface_boundary(line.id(), surface.id());
    }
    void add_line_surface_internal_relationship(const Line<dim>& line,
                                                const Surface<dim>& surface) {
        add_line_surface_internal_relationship(line.id(), surface.id());
    }
    void add_corner_surface_internal_relationship(const Corner<dim>& corner,
                                                  const Surface<dim>& surface) {
        add_corner_surface_internal_relationship(corner.id(), surface.id());
    }

    // Builders of one component's mesh. New vertices are not bound to any unique vertex.
    // Deleting or renumbering vertices (delete_vertices, clean, ...) must be followed by
    // update_unique_vertices_after_clean for that component.
    std::unique_ptr<PointSetBuilder<dim>> corner_mesh_builder(const uuid& id);
    std::unique_ptr<EdgedCurveBuilder<dim>> line_mesh_builder(const uuid& id);
    std::unique_ptr<SurfaceMeshBuilder<dim>> surface_mesh_builder(const uuid& id);
    // std::bad_cast when the surface's mesh is of the other kind.
    std::unique_ptr<TriangulatedSurfaceBuilder<dim>> triangulated_surface_mesh_builder(
        const uuid& id);
    std::unique_ptr<PolygonalSurfaceBuilder<dim>> polygonal_surface_mesh_builder(const uuid& id);

    // Unique vertices. New ones have no component vertex; return the (first) new index.
    index_t create_unique_vertex();
    index_t create_unique_vertices(index_t count);
    // Binds the component vertex to the unique vertex, leaving its previous one if any.
    void set_unique_vertex(const MeshComponentVertex& vertex, index_t unique_vertex);
    // The same for a caller that hands its vertex over.
    void set_unique_vertex(MeshComponentVertex&& vertex, index_t unique_vertex);
    // The component vertex no longer belongs to any unique vertex.
    void unset_unique_vertex(const MeshComponentVertex& vertex);
    // Every component vertex of `removed` joins `kept`; `removed` stays, empty.
    void merge_unique_vertices(index_t kept, index_t removed);
    // After the component's mesh deleted or renumbered vertices: old_to_new is the old -> new
    // vertex mapping the mesh builder returned (NO_ID for removed vertices), covering every
    // vertex the mesh had at the previous update.
    void update_unique_vertices_after_clean(const uuid& component,
                                            absl::Span<const index_t> old_to_new);

    // Adds a deep copy of the source (components with their meshes and attributes, relations,
    // unique vertices) under new identifiers; returns the source -> copy mapping. The source is
    // only read, so other threads may read it meanwhile.
    ModelCopyMapping copy(const ModelBase<dim>& source);
    // Adds a copy of every component of the source under new identifiers: corners keep their
    // meshes and each gets a new unique vertex; lines and surfaces get empty meshes of the same
    // kind. No relation is copied.
    ModelCopyMapping copy_components(const ModelBase<dim>& source);
    // Adds the source's relations between the components that the mapping maps (std::out_of_range
    // when a related component is missing from it).
    void copy_relationships(const ModelCopyMapping& mapping, const Relationships& source);

protected:
    explicit ModelBuilderBase(ModelBase<dim>& model) : model_(model) {}
    ~ModelBuilderBase() = default;
    ModelBuilderBase(const ModelBuilderBase&) = delete;
    ModelBuilderBase& operator=(const ModelBuilderBase&) = delete;

private:
    void check_new_id(const uuid& id, const char* where) const;
    Corner<dim>& add_corner_component(const uuid& id, std::unique_ptr<PointSet<dim>> mesh,
                                      index_t offset);
    Line<dim>& add_line_component(const uuid& id, std::unique_ptr<EdgedCurve<dim>> mesh,
                                  index_t offset);
    Surface<dim>& add_surface_component(const uuid& id, std::unique_ptr<SurfaceMesh<dim>> mesh,
                                        index_t offset);

    ModelBase<dim>& model_;
};

extern template class ModelBuilderBase<2>;
extern template class ModelBuilderBase<3>;

}  // namespace detail
}  // namespace zelvar
