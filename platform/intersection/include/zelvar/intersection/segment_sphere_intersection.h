#pragma once

#include <absl/container/inlined_vector.h>

#include <zelvar/geometry/basic_objects.h>
#include <zelvar/intersection/intersection_export.h>
#include <zelvar/intersection/intersection_result.h>

namespace zelvar {

template <index_t dim>
using SegmentSphereCrossings = absl::InlinedVector<Point<dim>, 2>;

// Points where the segment meets the sphere's boundary: none, one (tangency, or one crossing
// within the segment) or two, ordered from the segment's first end to its second. A segment
// lying inside the sphere has no crossing. Crossings within a relative 1e-12 of an end are moved
// onto that end. Non-finite input gives no crossing; a negative radius throws.
template <index_t dim>
ZELVAR_INTERSECTION_API IntersectionResult<SegmentSphereCrossings<dim>> segment_sphere_intersection(
    const Segment<dim>& segment, const Sphere<dim>& sphere);

}  // namespace zelvar
