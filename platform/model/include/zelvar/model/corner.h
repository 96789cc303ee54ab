#pragma once

#include <memory>
#include <utility>

#include <zelvar/basic/component_type.h>
#include <zelvar/mesh/point_set.h>
#include <zelvar/model/identifier.h>

namespace zelvar {

namespace detail {
template <index_t dim>
class ModelBuilderBase;
}  // namespace detail

// A point of a model; its mesh is a point set of one vertex.
template <index_t dim>
class Corner final : public Identifier {
public:
    using Mesh = PointSet<dim>;

    Corner(const uuid& id, std::unique_ptr<PointSet<dim>> mesh)
        : Identifier(id), mesh_(std::move(mesh)) {}

    static ComponentType component_type_static() { return ComponentType{"Corner"}; }
    ComponentType component_type() const { return component_type_static(); }
    ComponentDescriptor component_id() const { return {component_type_static(), id()}; }

    const PointSet<dim>& mesh() const { return *mesh_; }
    // The mesh as another type; std::bad_cast when it is not one.
    template <typename MeshType>
    const MeshType& mesh() const {
        return dynamic_cast<const MeshType&>(*mesh_);
    }

private:
    friend class detail::ModelBuilderBase<dim>;

    PointSet<dim>& modifiable_mesh() { return *mesh_; }

    std::unique_ptr<PointSet<dim>> mesh_;
};

}  // namespace zelvar
