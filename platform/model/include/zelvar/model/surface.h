#pragma once

#include <memory>
#include <utility>

#include <zelvar/basic/component_type.h>
#include <zelvar/mesh/polygonal_surface.h>
#include <zelvar/mesh/surface_mesh.h>
#include <zelvar/mesh/triangulated_surface.h>
#include <zelvar/model/identifier.h>

namespace zelvar {

namespace detail {
template <index_t dim>
class ModelBuilderBase;
}  // namespace detail

// Kind of mesh a surface is created with.
enum class SurfaceMeshKind { triangulated, polygonal };

// A surface of a model; its mesh is a triangulated or a polygonal surface mesh.
template <index_t dim>
class Surface final : public Identifier {
public:
    using Mesh = SurfaceMesh<dim>;

    Surface(const uuid& id, std::unique_ptr<SurfaceMesh<dim>> mesh)
        : Identifier(id), mesh_(std::move(mesh)) {}

    static ComponentType component_type_static() { return ComponentType{"Surface"}; }
    ComponentType component_type() const { return component_type_static(); }
    ComponentDescriptor component_id() const { return {component_type_static(), id()}; }

    const SurfaceMesh<dim>& mesh() const { return *mesh_; }
    // The mesh as a given kind: mesh<TriangulatedSurface<dim>>() throws std::bad_cast on a
    // polygonal surface.
    template <typename MeshType>
    const MeshType& mesh() const {
        return dynamic_cast<const MeshType&>(*mesh_);
    }

    SurfaceMeshKind mesh_kind() const {
        return dynamic_cast<const TriangulatedSurface<dim>*>(mesh_.get()) != nullptr
                   ? SurfaceMeshKind::triangulated
                   : SurfaceMeshKind::polygonal;
    }

private:
    friend class detail::ModelBuilderBase<dim>;

    SurfaceMesh<dim>& modifiable_mesh() { return *mesh_; }

    std::unique_ptr<SurfaceMesh<dim>> mesh_;
};

}  // namespace zelvar
