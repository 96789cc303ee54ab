/*
 * Defines simple geometric value types over Point. A segment and a sphere copy their points, while
 * a triangle only refers to three points held elsewhere. Segment derives its direction, length and
 * midpoint from its two stored ends, with the direction pointing from the first end to the second.
 */
#pragma once

#include <array>
#include <functional>

#include <zelvar/geometry/point.h>

namespace zelvar {

template <index_t dim>
using RefPoint = std::reference_wrapper<const Point<dim>>;

// Segment between two points, held by value.
template <index_t dim>
class Segment {
public:
    Segment(const Point<dim>& start, const Point<dim>& end) : vertices_{{start, end}} {}

    const std::array<Point<dim>, 2>& vertices() const { return vertices_; }
    Point<dim> direction() const { return vertices_[1] - vertices_[0]; }
    double length() const { return zelvar::length(direction()); }
    Point<dim> barycenter() const { return (vertices_[0] + vertices_[1]) * 0.5; }

private:
    std::array<Point<dim>, 2> vertices_;
};

template <index_t dim>
class Sphere {
public:
    Sphere(const Point<dim>& origin, double radius) : origin_(origin), radius_(radius) {}

    const Point<dim>& origin() const { return origin_; }
    double radius() const { return radius_; }

private:
    Point<dim> origin_;
    double radius_;
};

// Triangle whose vertices refer to points held elsewhere (usually a mesh's).
template <index_t dim>
class Triangle {
public:
    // Only references are kept, so the three points must outlive the triangle; a temporary Point
    // passed here would leave it dangling.
    Triangle(const Point<dim>& p0, const Point<dim>& p1, const Point<dim>& p2)
        : vertices_{{std::cref(p0), std::cref(p1), std::cref(p2)}} {}

    const std::array<RefPoint<dim>, 3>& vertices() const { return vertices_; }

private:
    std::array<RefPoint<dim>, 3> vertices_;
};

}  // namespace zelvar
