#pragma once

#include <zelvar/model/component_store.h>
#include <zelvar/model/corner.h>

namespace zelvar {

// The corners of a model.
template <index_t dim>
class Corners {
public:
    index_t nb_corners() const { return store_.size(); }
    bool has_corner(const uuid& id) const { return store_.contains(id); }
    // Throws a CorvaneException when the model has no such corner.
    const Corner<dim>& corner(const uuid& id) const { return store_.at(id, "Corners::corner"); }
    // In insertion order.
    ComponentRange<Corner<dim>> corners() const { return store_.range(); }

protected:
    Corners() = default;
    ~Corners() = default;
    Corners(Corners&&) noexcept = default;
    Corners& operator=(Corners&&) noexcept = default;
    Corners(const Corners&) = delete;
    Corners& operator=(const Corners&) = delete;

    const detail::ComponentStore<Corner<dim>>& corner_store() const { return store_; }

private:
    friend class detail::ModelBuilderBase<dim>;

    detail::ComponentStore<Corner<dim>> store_;
};

}  // namespace zelvar
