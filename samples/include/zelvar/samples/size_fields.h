#pragma once

#include <algorithm>

#include <zelvar/geometry/distance.h>
#include <zelvar/metric.h>

namespace zelvar {
namespace samples {

// The same wanted length everywhere.
template <index_t dim>
class ConstantSizeField final : public Metric<dim> {
public:
    explicit ConstantSizeField(double length) : length_(length) {}

    double target_length(const Point<dim>& /*point*/) const override { return length_; }

private:
    double length_;
};

// A wanted length that grows linearly with the distance to a point:
// min_length + growth * distance, capped at max_length.
template <index_t dim>
class GradedSizeField final : public Metric<dim> {
public:
    GradedSizeField(const Point<dim>& center, double min_length, double growth, double max_length)
        : center_(center), min_length_(min_length), growth_(growth), max_length_(max_length) {}

    double target_length(const Point<dim>& point) const override {
        return std::min(max_length_, min_length_ + growth_ * point_point_distance(center_, point));
    }

private:
    Point<dim> center_;
    double min_length_;
    double growth_;
    double max_length_;
};

}  // namespace samples
}  // namespace zelvar
