/*
 * Computes where a segment crosses a sphere's boundary, in 2D and 3D. The segment is taken as
 * start + t·direction with t in [0, 1]. The two roots are found from the foot of the perpendicular
 * from the centre, then kept, snapped onto an end, or dropped according to a relative tolerance. A
 * zero-length segment is tested as a single point.
 */
#include <zelvar/intersection/segment_sphere_intersection.h>

#include <algorithm>
#include <cmath>

#include <zelvar/geometry/distance.h>

namespace zelvar {
namespace {

constexpr double relative_tolerance = 1e-12;

template <index_t dim>
IntersectionResult<SegmentSphereCrossings<dim>> crossings_of_point(const Point<dim>& point,
                                                                   const Sphere<dim>& sphere) {
    const double gap = std::fabs(point_point_distance(point, sphere.origin()) - sphere.radius());
    // The tolerance is relative to the radius above 1 and absolute below it: for radius 1000 a gap
    // of up to 1e-9 counts as on the boundary, and for radius 0.5 a gap of up to 1e-12.
    if (gap <= relative_tolerance * std::max(1.0, sphere.radius())) {
        return {IntersectionType::intersect, SegmentSphereCrossings<dim>{point}};
    }
    return {};
}

}  // namespace

// GCC 12 takes the copy of an empty absl::InlinedVector's inline storage, when a result is built
// from {}, for a read of uninitialized memory: a known false positive of that compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <index_t dim>
IntersectionResult<SegmentSphereCrossings<dim>> segment_sphere_intersection(
    const Segment<dim>& segment, const Sphere<dim>& sphere) {
    const double radius = sphere.radius();
    if (radius < 0.0) {
        throw CorvaneException{"[segment_sphere_intersection] Sphere radius must not be negative"};
    }
    const Point<dim>& start = segment.vertices()[0];
    const Point<dim>& end = segment.vertices()[1];
    if (!start.is_finite() || !end.is_finite() || !sphere.origin().is_finite() ||
        !std::isfinite(radius)) {
        return {IntersectionType::incorrect, {}};
    }
    const Point<dim> direction = end - start;
    const double squared_length = dot(direction, direction);
    if (squared_length == 0.0) {
        return crossings_of_point(start, sphere);
    }
    // Work from the foot of the perpendicular from the centre: the discriminant is then the
    // difference of two squared distances, which stays accurate near tangency.
    const double foot = dot(direction, sphere.origin() - start) / squared_length;
    const Point<dim> closest = start + direction * foot;
    const double squared_height = point_point_squared_distance(closest, sphere.origin());
    const double squared_radius = radius * radius;
    double discriminant = squared_radius - squared_height;
    if (discriminant < 0.0) {
        if (discriminant < -relative_tolerance * std::max(squared_radius, squared_height)) {
            return {};
        }
        discriminant = 0.0;
    }
    // Gives the offset of the roots from the foot: for start (0,0), end (4,0), centre (2,0) and
    // radius 1, foot is 0.5, the discriminant is 1 and half_chord is sqrt(1/16) = 0.25, so t is
    // 0.25 and 0.75, the points (1,0) and (3,0).
    const double half_chord = std::sqrt(discriminant / squared_length);
    const double parameters[2] = {foot - half_chord, foot + half_chord};
    const double end_tolerance = relative_tolerance;
    SegmentSphereCrossings<dim> crossings;
    for (const double raw : parameters) {
        if (raw < -end_tolerance || raw > 1.0 + end_tolerance) {
            continue;
        }
        const double t = std::clamp(raw, 0.0, 1.0);
        // Exact ends are copied rather than recomputed, so a snapped crossing equals its endpoint
        // bit for bit.
        const Point<dim> crossing = t == 0.0 ? start : (t == 1.0 ? end : start + direction * t);
        // A zero discriminant gives two equal parameters, and two parameters can clamp to the same
        // end; the exact comparison then keeps only one point.
        if (!crossings.empty() && crossings.back() == crossing) {
            continue;
        }
        crossings.push_back(crossing);
    }
    if (crossings.empty()) {
        return {};
    }
    return {IntersectionType::intersect, std::move(crossings)};
}
#pragma GCC diagnostic pop

template ZELVAR_INTERSECTION_API IntersectionResult<SegmentSphereCrossings<2>>
segment_sphere_intersection(const Segment<2>&, const Sphere<2>&);
template ZELVAR_INTERSECTION_API IntersectionResult<SegmentSphereCrossings<3>>
segment_sphere_intersection(const Segment<3>&, const Sphere<3>&);

}  // namespace zelvar
