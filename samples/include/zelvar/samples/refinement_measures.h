#pragma once

#include <zelvar/metric.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/section.h>

namespace zelvar {
namespace samples {

// Number of live (not retired) polygons over every surface.
index_t nb_live_polygons(const BRep& model);
index_t nb_live_polygons(const Section& model);

// Over every live triangle: its longest edge (the lowest local index among equals) divided by
// twice the wanted length at that edge's midpoint; the largest such ratio, 0 without triangles.
// A refined model has a ratio of at most 1. Polygonal surfaces throw std::bad_cast.
double largest_split_ratio(const BRep& model, const Metric<3>& metric);
double largest_split_ratio(const Section& model, const Metric<2>& metric);

}  // namespace samples
}  // namespace zelvar
