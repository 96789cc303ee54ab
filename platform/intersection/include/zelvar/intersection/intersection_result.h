#pragma once

#include <utility>

namespace zelvar {

enum class IntersectionType { none, intersect, incorrect };

// Outcome of an intersection query. `result` is always present, also when there is no
// intersection (it is then empty), so callers may read it without testing `type` first.
template <typename Intersection>
struct IntersectionResult {
    IntersectionResult() = default;
    IntersectionResult(IntersectionType kind, Intersection value)
        : type(kind), result(std::move(value)) {}

    bool has_intersection() const { return type == IntersectionType::intersect; }

    IntersectionType type{IntersectionType::none};
    Intersection result{};
};

}  // namespace zelvar
