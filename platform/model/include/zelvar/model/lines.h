#pragma once

#include <zelvar/model/component_store.h>
#include <zelvar/model/line.h>

namespace zelvar {

// The lines of a model.
template <index_t dim>
class Lines {
public:
    index_t nb_lines() const { return store_.size(); }
    bool has_line(const uuid& id) const { return store_.contains(id); }
    // Throws a CorvaneException when the model has no such line.
    const Line<dim>& line(const uuid& id) const { return store_.at(id, "Lines::line"); }
    // In insertion order.
    ComponentRange<Line<dim>> lines() const { return store_.range(); }

protected:
    Lines() = default;
    ~Lines() = default;
    Lines(Lines&&) noexcept = default;
    Lines& operator=(Lines&&) noexcept = default;
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    const detail::ComponentStore<Line<dim>>& line_store() const { return store_; }

private:
    friend class detail::ModelBuilderBase<dim>;

    detail::ComponentStore<Line<dim>> store_;
};

}  // namespace zelvar
