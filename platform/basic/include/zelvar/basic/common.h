#pragma once

#include <cstdint>
#include <limits>

#include <zelvar/basic/basic_export.h>

namespace zelvar {

// Index of a vertex, edge, polygon or unique vertex.
using index_t = unsigned int;
// Index of an element inside another one (vertex of an edge, edge of a polygon).
using local_index_t = std::uint8_t;

inline constexpr index_t NO_ID = std::numeric_limits<index_t>::max();
inline constexpr local_index_t NO_LID = std::numeric_limits<local_index_t>::max();

}  // namespace zelvar
