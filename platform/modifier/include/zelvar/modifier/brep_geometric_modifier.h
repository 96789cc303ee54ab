#pragma once

#include <zelvar/modifier/geometric_modifier.h>

namespace zelvar {

// Conformal edits of a BRep (see detail::GeometricModifier).
class ZELVAR_MODIFIER_API BRepGeometricModifier final : public detail::GeometricModifier<BRep, 3> {
public:
    explicit BRepGeometricModifier(BRep& model) : detail::GeometricModifier<BRep, 3>(model) {}
};

}  // namespace zelvar
