#pragma once

#include <zelvar/model/component_store.h>
#include <zelvar/model/surface.h>

namespace zelvar {

// The surfaces of a model.
template <index_t dim>
class Surfaces {
public:
    index_t nb_surfaces() const { return store_.size(); }
    bool has_surface(const uuid& id) const { return store_.contains(id); }
    // Throws a CorvaneException when the model has no such surface.
    const Surface<dim>& surface(const uuid& id) const { return store_.at(id, "Surfaces::surface"); }
    // In insertion order.
    ComponentRange<Surface<dim>> surfaces() const { return store_.range(); }

protected:
    Surfaces() = default;
    ~Surfaces() = default;
    Surfaces(Surfaces&&) noexcept = default;
    Surfaces& operator=(Surfaces&&) noexcept = default;
    Surfaces(const Surfaces&) = delete;
    Surfaces& operator=(const Surfaces&) = delete;

    const detail::ComponentStore<Surface<dim>>& surface_store() const { return store_; }

private:
    friend class detail::ModelBuilderBase<dim>;

    detail::ComponentStore<Surface<dim>> store_;
};

}  // namespace zelvar
