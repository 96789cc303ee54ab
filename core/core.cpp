/*
 * Explicitly instantiates the preparation and splitter templates, whose definitions come from the
 * included impl header, for two cases: BRep in three dimensions and Section in two. The headers
 * declare the same instantiations extern, so other translation units link against these exported
 * copies instead of compiling their own.
 */
#include <zelvar/model/brep.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>

#include "initialize_remeshing_data_impl.h"

namespace zelvar {

template ZELVAR_CORE_API RemeshingData<BRep, 3>
initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(const BRep&, BRep&,
                                                                       const Metric<3>&);
template ZELVAR_CORE_API RemeshingData<Section, 2>
initialize_remeshing_data<SectionBuilder, SectionGeometricModifier, Section, 2>(const Section&,
                                                                                Section&,
                                                                                const Metric<2>&);

namespace detail {

template ZELVAR_CORE_API ModelCopyMapping
initialize_background_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(const BRep&, BRep&,
                                                                        const Metric<3>&);
template ZELVAR_CORE_API ModelCopyMapping
initialize_background_data<SectionBuilder, SectionGeometricModifier, Section, 2>(const Section&,
                                                                                 Section&,
                                                                                 const Metric<2>&);

// The whole class is instantiated, so every member, including the private helpers reached through
// split, is emitted here for both model kinds.
template class Splitter<BRep, BRepGeometricModifier, 3>;
template class Splitter<Section, SectionGeometricModifier, 2>;

}  // namespace detail
}  // namespace zelvar
