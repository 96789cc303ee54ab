#pragma once

#include <zelvar/geometry/point.h>

namespace zelvar {

// Size field supplied by the host: the wanted edge length at any point. target_length is called
// from several threads at once and must allow it.
template <index_t dim>
class Metric {
public:
    Metric() = default;
    Metric(const Metric&) = delete;
    Metric& operator=(const Metric&) = delete;
    virtual ~Metric() = default;

    virtual double target_length(const Point<dim>& point) const = 0;
};

}  // namespace zelvar
