#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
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

// A unit square in the plane z = 0 (x, y in [0, side]): 4 corners, 4 lines of n edges, one
// surface of n x n cells cut in two triangles; conformal.
BRep square_brep(index_t n, double side = 1.0);
// The same square as a Section.
Section square_section(index_t n, double side = 1.0);

// Longest edge of every live triangle over twice the wanted length at its midpoint: the largest
// ratio over the model (0 when there is no triangle).
template <typename Model, index_t dim>
double largest_split_ratio(const Model& model, const Metric<dim>& metric);

}  // namespace test
}  // namespace zelvar
