#pragma once

#include <zelvar/model/model_base.h>

namespace zelvar {

// A three-dimensional boundary representation: corners, lines and surfaces, each with its own
// mesh, tied together by relations and unique vertices. Built and changed through BRepBuilder.
class BRep final : public detail::ModelBase<3> {
public:
    BRep() = default;
    ~BRep() = default;
    BRep(BRep&&) noexcept = default;
    BRep& operator=(BRep&&) noexcept = default;
    // Use BRepBuilder::copy for a deep copy.
    BRep(const BRep&) = delete;
    BRep& operator=(const BRep&) = delete;

    static const char* native_name() { return "BRep"; }
};

}  // namespace zelvar
