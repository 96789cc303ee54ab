#pragma once

#include <cmath>

#include <zelvar/geometry/basic_objects.h>

namespace zelvar {

template <index_t dim>
double point_point_squared_distance(const Point<dim>& a, const Point<dim>& b) {
    double result = 0.0;
    for (index_t i = 0; i < dim; ++i) {
        const double d = a.value(i) - b.value(i);
        result += d * d;
    }
    return result;
}

// Euclidean distance, for any finite coordinates: infinite only when a coordinate difference
// is, or when the distance is beyond the largest double.
template <index_t dim>
double point_point_distance(const Point<dim>& a, const Point<dim>& b) {
    const double squared = point_point_squared_distance(a, b);
    if (detail::is_plain_squared_norm(squared)) {
        return std::sqrt(squared);
    }
    return detail::rescaled_norm((a - b).values());
}

// Unsigned area.
template <index_t dim>
double triangle_area(const Triangle<dim>& triangle);

template <>
inline double triangle_area<2>(const Triangle<2>& triangle) {
    const auto& v = triangle.vertices();
    const Point<2> u = v[1].get() - v[0].get();
    const Point<2> w = v[2].get() - v[0].get();
    return 0.5 * std::fabs(u.value(0) * w.value(1) - u.value(1) * w.value(0));
}

template <>
inline double triangle_area<3>(const Triangle<3>& triangle) {
    const auto& v = triangle.vertices();
    return 0.5 * length(cross(v[1].get() - v[0].get(), v[2].get() - v[0].get()));
}

}  // namespace zelvar
