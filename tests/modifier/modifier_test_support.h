/*
 * Shared helpers for the modifier tests: ModelTraits maps BRep and Section to their dimension,
 * modifier and builder, so the templated helpers and tests serve both. fingerprint summarises a
 * model as a string for before-and-after comparisons, expect_sound runs the sample model checker,
 * and the rest compare values, expect exceptions and interpolate points.
 */
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/modifier/section_geometric_modifier.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>

namespace zelvar {
namespace test {

// Only the two specialisations below exist, so any other model type fails to compile.
template <typename Model>
struct ModelTraits;
template <>
struct ModelTraits<BRep> {
    static constexpr index_t dim = 3;
    using Modifier = BRepGeometricModifier;
    using Builder = BRepBuilder;
};
template <>
struct ModelTraits<Section> {
    static constexpr index_t dim = 2;
    using Modifier = SectionGeometricModifier;
    using Builder = SectionBuilder;
};

// Everything a failed edit must leave as it was: element counts, points, links and the
// unique vertices' lists, summarised.
template <typename Model>
std::string fingerprint(const Model& model) {
    constexpr index_t dim = ModelTraits<Model>::dim;
    // The string starts with the unique vertex count; each component then appends its vertex count
    // and a weighted coordinate sum.
    std::string text = std::to_string(model.nb_unique_vertices());
    const auto add_points = [&text](const auto& mesh) {
        double sum = 0;
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            for (index_t i = 0; i < dim; ++i) {
                // Weights cycle from 1 to 7 with the vertex index, so moving a point or swapping
                // two points usually changes the sum; std::to_string prints six decimals, so
                // smaller changes are lost.
                sum += mesh.point(v).value(static_cast<local_index_t>(i)) * (v % 7 + 1);
            }
        }
        text += " " + std::to_string(mesh.nb_vertices()) + ":" + std::to_string(sum);
    };
    for (const auto& line : model.lines()) {
        const auto& mesh = line.mesh();
        add_points(mesh);
        text += " e" + std::to_string(mesh.nb_edges());
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            // One "r" per retired edge: the string records how many are retired, not which.
            text += mesh.is_edge_retired(e) ? "r" : "";
        }
    }
    for (const auto& surface : model.surfaces()) {
        const auto& mesh = surface.mesh();
        add_points(mesh);
        text += " p" + std::to_string(mesh.nb_polygons());
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            text += mesh.is_polygon_retired(p) ? "r" : "";
        }
    }
    for (index_t u = 0; u < model.nb_unique_vertices(); ++u) {
        // The size of each unique vertex's list of mesh component vertices.
        text += " " + std::to_string(model.mesh_component_vertices(u).size());
    }
    return text;
}

template <typename Model>
void expect_sound(const Model& model, bool allow_retired = false) {
    samples::ModelCheckOptions options;
    // allow_retired suits checks between an edit and clean, when retired elements are still
    // stored.
    options.allow_retired_elements = allow_retired;
    const samples::ModelCheckReport report = samples::check_model(model, options);
    EXPECT_TRUE(report.valid()) << report.string();
}

inline void expect_relative_near(double expected, double actual, double tolerance = 1e-12) {
    // The tolerance is relative to expected, so an expected value of 0 demands exact equality.
    EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
        << "expected " << expected << ", got " << actual;
}

// Runs the action and expects a CorvaneException whose message starts with the prefix.
template <typename Action>
void expect_corvane_failure(Action&& action, const std::string& prefix) {
    try {
        action();
        ADD_FAILURE() << "no exception, expected one starting with " << prefix;
    } catch (const CorvaneException& exception) {
        // rfind from position 0 returns 0 only when the message starts with the prefix; exceptions
        // of other types pass through uncaught.
        EXPECT_EQ(std::string{exception.what()}.rfind(prefix, 0), 0U) << exception.what();
    }
}

template <index_t dim>
Point<dim> lerp(const Point<dim>& a, const Point<dim>& b, double t) {
    // t = 0 gives a and t = 1 gives b; values outside [0, 1] extrapolate along the line.
    return a * (1.0 - t) + b * t;
}

}  // namespace test
}  // namespace zelvar
