#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <zelvar/metric.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section.h>
#include <zelvar/model/section_builder.h>

namespace zelvar {
namespace test {

template <index_t dim>
class FunctionMetric : public Metric<dim> {
public:
    explicit FunctionMetric(std::function<double(const Point<dim>&)> function)
        : function_(std::move(function)) {}

    double target_length(const Point<dim>& point) const override {
        calls_.fetch_add(1, std::memory_order_relaxed);
        return function_(point);
    }

    std::size_t calls() const { return calls_.load(); }

private:
    std::function<double(const Point<dim>&)> function_;
    mutable std::atomic<std::size_t> calls_{0};
};

template <index_t dim>
FunctionMetric<dim> constant_metric(double length) {
    return FunctionMetric<dim>{[length](const Point<dim>&) { return length; }};
}

using Triangles = std::vector<std::array<index_t, 3>>;

// Adds one triangulated surface made of the given points and triangles; every vertex gets a
// unique vertex of its own.
const uuid& add_triangulated_surface(BRep& model, const std::vector<Point3D>& points,
                                     const Triangles& triangles);

// Everything the model holds, coordinates as their bits: components and their meshes,
// retired elements, unique vertices both ways and relations. Equal snapshots mean an unchanged
// model.
std::string model_snapshot(const BRep& model);
std::string model_snapshot(const Section& model);

}  // namespace test
}  // namespace zelvar
