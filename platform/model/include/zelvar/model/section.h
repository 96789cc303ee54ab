#pragma once

#include <zelvar/model/model_base.h>

namespace zelvar {

// A two-dimensional model (a cross-section): corners, lines and surfaces, each with its own
// mesh, tied together by relations and unique vertices. Built and changed through SectionBuilder.
class Section final : public detail::ModelBase<2> {
public:
    Section() = default;
    ~Section() = default;
    Section(Section&&) noexcept = default;
    Section& operator=(Section&&) noexcept = default;
    // Use SectionBuilder::copy for a deep copy.
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    static const char* native_name() { return "Section"; }
};

}  // namespace zelvar
