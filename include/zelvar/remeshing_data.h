#pragma once

#include <zelvar/metric.h>
#include <zelvar/model/model_copy_mapping.h>

namespace zelvar {

// Everything a remeshing works from: the input, its refined background copy, the output that
// receives the copies of the input's components, and the copy mappings from the input to both.
// The input, the output and the size field are the host's and must outlive the record.
template <typename Model, index_t dim>
struct RemeshingData {
    const Model& input;
    Model background;
    ModelCopyMapping background_mapping;
    Model& output;
    ModelCopyMapping output_mapping;
    const Metric<dim>& metric;
};

}  // namespace zelvar
