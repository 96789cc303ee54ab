#pragma once

#include <zelvar/model/model_builder_base.h>
#include <zelvar/model/section.h>

namespace zelvar {

// The only way to change a Section: components, relations, meshes, unique vertices and copies.
class ZELVAR_MODEL_API SectionBuilder final : public detail::ModelBuilderBase<2> {
public:
    explicit SectionBuilder(Section& section) : detail::ModelBuilderBase<2>(section) {}
};

}  // namespace zelvar
