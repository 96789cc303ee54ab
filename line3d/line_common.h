#pragma once

#include <zelvar/basic/common.h>
#include <zelvar/basic/component_type.h>
#include <zelvar/model/line.h>

namespace zelvar {

// A line vertex that has no unique vertex yet.
inline constexpr index_t NO_UNIQUE_VERTEX = 0xFFFFFFFF;
// Stamp of a line vertex that the relaxer has retired.
inline constexpr index_t RETIRED_STAMP = 0xFFFFFFFF;

namespace detail {

// The component descriptor ("Line", id) of a line.
inline ComponentDescriptor line_component(const Line<3>& line) {
    return line.component_id();
}

}  // namespace detail
}  // namespace zelvar
