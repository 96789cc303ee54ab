#pragma once

// Definitions of the preparation templates; included by the translation unit that instantiates
// them and by tests that instantiate them on their own builders and modifiers.

#include <memory>
#include <utility>

#include <zelvar/async/async.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/core/initialize_remeshing_data.h>

#include "splitter_impl.h"

namespace zelvar {
namespace detail {

template <typename Builder, typename Modifier, typename Model, index_t dim>
ModelCopyMapping initialize_background_data(const Model& input, Model& background,
                                            const Metric<dim>& metric) {
    // A model cannot be copied into itself.
    if (&input == &background) {
        throw CorvaneException{
            "[initialize_background_data] The background model must not be the input model"};
    }
    Builder builder{background};
    ModelCopyMapping mapping = builder.copy(input);
    Splitter<Model, Modifier, dim> splitter{background, metric};
    splitter.split();
    return mapping;
}

}  // namespace detail

template <typename Builder, typename Modifier, typename Model, index_t dim>
RemeshingData<Model, dim> initialize_remeshing_data(const Model& input, Model& output,
                                                    const Metric<dim>& metric) {
    // The output job writes the model that both jobs read.
    if (&input == &output) {
        throw CorvaneException{
            "[initialize_remeshing_data] The output model must not be the input model"};
    }
    auto created_logger = std::make_unique<ProgressLogger>("Preparing remeshing data", 2);
    RemeshingData<Model, dim> data{input, Model{}, ModelCopyMapping{}, output, ModelCopyMapping{},
                                   metric};
    // Declared after the record, so that a failure ends the logger before the record.
    const auto logger = std::move(created_logger);

    const auto build_background_task = [&data, &logger] {
        data.background_mapping = detail::initialize_background_data<Builder, Modifier, Model, dim>(
            data.input, data.background, data.metric);
        logger->increment();
    };
    const auto copy_to_output_task = [&data, &logger] {
        Builder builder{data.output};
        data.output_mapping = builder.copy_components(data.input);
        builder.copy_relationships(data.output_mapping, data.input);
        logger->increment();
    };
    // The background is built on this thread while the output copy runs on the pool.
    async::parallel_invoke(async::default_threadpool_scheduler(), build_background_task,
                           copy_to_output_task);
    return data;
}

}  // namespace zelvar
