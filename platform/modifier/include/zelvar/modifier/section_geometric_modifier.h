#pragma once

#include <zelvar/modifier/geometric_modifier.h>

namespace zelvar {

// Conformal edits of a Section (see detail::GeometricModifier).
class ZELVAR_MODIFIER_API SectionGeometricModifier final
    : public detail::GeometricModifier<Section, 2> {
public:
    explicit SectionGeometricModifier(Section& model)
        : detail::GeometricModifier<Section, 2>(model) {}
};

}  // namespace zelvar
