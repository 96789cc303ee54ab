#pragma once

#include <zelvar/model/model_base.h>
#include <zelvar/model/model_export.h>

namespace zelvar {

// A two-dimensional model (a cross-section): corners, lines and surfaces, each with its own
// mesh, tied together by relations and unique vertices. Built and changed through SectionBuilder.
class ZELVAR_MODEL_API Section final : public detail::ModelBase<2> {
public:
    // Out of line, so that Section{} is a value-initialised model, not an aggregate.
    Section();
    ~Section();
    Section(Section&& other) noexcept;
    Section& operator=(Section&& other) noexcept;
    // Use SectionBuilder::copy for a deep copy.
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    static const char* native_name() { return "Section"; }
};

}  // namespace zelvar
