#pragma once

#include <zelvar/model/model_base.h>
#include <zelvar/model/model_export.h>

namespace zelvar {

// A three-dimensional boundary representation: corners, lines and surfaces, each with its own
// mesh, tied together by relations and unique vertices. Built and changed through BRepBuilder.
class ZELVAR_MODEL_API BRep final : public detail::ModelBase<3> {
public:
    // Out of line, so that BRep{} is a value-initialised model, not an aggregate.
    BRep();
    ~BRep();
    BRep(BRep&& other) noexcept;
    BRep& operator=(BRep&& other) noexcept;
    // Use BRepBuilder::copy for a deep copy.
    BRep(const BRep&) = delete;
    BRep& operator=(const BRep&) = delete;

    static const char* native_name() { return "BRep"; }
};

}  // namespace zelvar
