#pragma once

#include <zelvar/core/core_export.h>
#include <zelvar/metric.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/model_copy_mapping.h>
#include <zelvar/model/section.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>
#include <zelvar/remeshing_data.h>

namespace zelvar {

// Prepares the remeshing of `input`: copies its components and relationships into `output` (on
// a pool thread) while building the refined background copy (on the caller's thread). Reports
// progress as "Preparing remeshing data" in 2 steps. `input`, `output` and `metric` must outlive
// the returned record. Instantiated for (BRepBuilder, BRepGeometricModifier, BRep, 3) and
// (SectionBuilder, SectionGeometricModifier, Section, 2).
template <typename Builder, typename Modifier, typename Model, index_t dim>
RemeshingData<Model, dim> initialize_remeshing_data(const Model& input, Model& output,
                                                    const Metric<dim>& metric);

namespace detail {

// Makes `background` a copy of `input` whose surface triangles are refined against `metric`,
// and returns the mapping from the input to that copy.
template <typename Builder, typename Modifier, typename Model, index_t dim>
ModelCopyMapping initialize_background_data(const Model& input, Model& background,
                                            const Metric<dim>& metric);

// Instantiated once, in the library: every caller uses those.
extern template ModelCopyMapping
initialize_background_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(const BRep&, BRep&,
                                                                        const Metric<3>&);
extern template ModelCopyMapping
initialize_background_data<SectionBuilder, SectionGeometricModifier, Section, 2>(const Section&,
                                                                                 Section&,
                                                                                 const Metric<2>&);

}  // namespace detail

extern template RemeshingData<BRep, 3>
initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(const BRep&, BRep&,
                                                                       const Metric<3>&);
extern template RemeshingData<Section, 2>
initialize_remeshing_data<SectionBuilder, SectionGeometricModifier, Section, 2>(const Section&,
                                                                                Section&,
                                                                                const Metric<2>&);

}  // namespace zelvar
