#pragma once

#include <zelvar/model/brep.h>
#include <zelvar/model/model_builder_base.h>

namespace zelvar {

// The only way to change a BRep: components, relations, meshes, unique vertices and copies.
class ZELVAR_MODEL_API BRepBuilder final : public detail::ModelBuilderBase<3> {
public:
    explicit BRepBuilder(BRep& brep) : detail::ModelBuilderBase<3>(brep) {}
};

}  // namespace zelvar
