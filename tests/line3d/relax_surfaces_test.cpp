#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <zelvar/basic/variable_attribute.h>
#include <zelvar/core/initialize_remeshing_data.h>
#include <zelvar/line3d/relax_lines.h>
#include <zelvar/mesh/surface_mesh.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

#include "relax_test_support.h"

namespace zelvar {
namespace {

// A polygon's area vector (twice its area, along its normal) and whether it counts as flat: its
// area at most 1e-10 times its longest edge squared. Two polygons sharing an edge are folded
// onto each other when their normals are more than 150 degrees apart; a polygon is turned over
// when its normal turned by 90 degrees or more.
constexpr double FLAT_RATIO = 1e-10;
constexpr double FOLD_COSINE = -0.8660254037844386;

struct Shape {
    Point<3> normal;
    bool flat{true};
};

Shape polygon_shape(const SurfaceMesh<3>& mesh, index_t polygon) {
    const local_index_t count = mesh.nb_polygon_vertices(polygon);
    const Point<3>& first = mesh.point(mesh.polygon_vertex({polygon, 0}));
    Shape shape;
    double longest = 0;
    for (local_index_t k = 0; k < count; ++k) {
        const Point<3>& a = mesh.point(mesh.polygon_vertex({polygon, k}));
        const Point<3>& b =
            mesh.point(mesh.polygon_vertex({polygon, static_cast<local_index_t>((k + 1) % count)}));
        longest = std::max(longest, dot(b - a, b - a));
        if (k > 0 && k + 1 < count) {
            shape.normal += cross(a - first, b - first);
        }
    }
    shape.flat = !(length(shape.normal) > FLAT_RATIO * longest);
    return shape;
}

double normal_cosine(const Shape& a, const Shape& b) {
    return dot(a.normal, b.normal) / (length(a.normal) * length(b.normal));
}

struct Damage {
    index_t turned_over{0};
    index_t folded{0};
    index_t flat{0};
    std::string first;

    bool none() const { return turned_over == 0 && folded == 0 && flat == 0; }
    std::string string() const {
        return absl::StrCat(turned_over, " turned over, ", folded, " folded, ", flat, " flat",
                            first.empty() ? "" : "; first: ", first);
    }
};

// Every live polygon of every surface, labelled in a polygon attribute so that it is found again
// after collapses and cleans have renumbered the polygons.
class SurfaceShapes {
public:
    explicit SurfaceShapes(const BRep& model) {
        for (const Surface<3>& surface : model.surfaces()) {
            const SurfaceMesh<3>& mesh = surface.mesh();
            auto label = mesh.polygon_attribute_manager()
                             .find_or_create_attribute<VariableAttribute, index_t>(
                                 LABEL, NO_ID, AttributeProperties{true, false});
            std::vector<Shape>& shapes = shapes_[surface.id()];
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                label->store_value(p, p);
                shapes.push_back(polygon_shape(mesh, p));
            }
        }
    }

    // Compares every surviving polygon with itself before, and every pair of neighbours now
    // with the same two polygons before.
    Damage damage(const BRep& model) const {
        Damage found;
        const auto note = [&found](index_t& count, const std::string& what) {
            ++count;
            if (found.first.empty()) {
                found.first = what;
            }
        };
        for (const Surface<3>& surface : model.surfaces()) {
            const SurfaceMesh<3>& mesh = surface.mesh();
            const auto label = std::dynamic_pointer_cast<VariableAttribute<index_t>>(
                mesh.polygon_attribute_manager().find_attribute_base(LABEL));
            const std::vector<Shape>& before = shapes_.at(surface.id());
            for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
                if (mesh.is_polygon_retired(p)) {
                    continue;
                }
                const index_t old = label->value_at(p);
                const Shape now = polygon_shape(mesh, p);
                const std::string where =
                    absl::StrCat("polygon ", old, " of ", surface.id().string());
                if (now.flat && !before.at(old).flat) {
                    note(found.flat, where);
                } else if (!now.flat && !before.at(old).flat &&
                           !(dot(now.normal, before.at(old).normal) > 0)) {
                    note(found.turned_over, where);
                }
                for (local_index_t e = 0; e < mesh.nb_polygon_vertices(p); ++e) {
                    const index_t q = mesh.polygon_adjacent({p, e});
                    if (q == NO_ID || q < p) {
                        continue;
                    }
                    const index_t old_q = label->value_at(q);
                    const Shape now_q = polygon_shape(mesh, q);
                    if (now.flat || now_q.flat || before.at(old).flat || before.at(old_q).flat) {
                        continue;
                    }
                    if (normal_cosine(now, now_q) < FOLD_COSINE &&
                        !(normal_cosine(before.at(old), before.at(old_q)) < FOLD_COSINE)) {
                        note(found.folded, absl::StrCat(where, " with ", old_q));
                    }
                }
            }
        }
        return found;
    }

private:
    static constexpr const char* LABEL = "polygon before relaxation";

    absl::flat_hash_map<uuid, std::vector<Shape>> shapes_;
};

// The corner of the model's bounding box with the lowest coordinates, and its diagonal.
struct Box {
    Point<3> low;
    double diagonal;
};

Box bounding_box(const BRep& model) {
    constexpr double big = std::numeric_limits<double>::max();
    Point<3> low{{big, big, big}};
    Point<3> high = low * -1.0;
    for (const Surface<3>& surface : model.surfaces()) {
        const SurfaceMesh<3>& mesh = surface.mesh();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            for (local_index_t i = 0; i < 3; ++i) {
                low.set_value(i, std::min(low.value(i), mesh.point(v).value(i)));
                high.set_value(i, std::max(high.value(i), mesh.point(v).value(i)));
            }
        }
    }
    return {low, length(high - low)};
}

// The sample with each surface vertex that lies on no line moved in its tangent plane, in a
// random direction, by up to `fraction` of its shortest edge: irregular triangles, some of them
// thin near the lines, as tessellated CAD surfaces have.
BRep jittered(BRep model, double fraction, unsigned seed) {
    std::mt19937 random{seed};
    std::uniform_real_distribution<double> unit{-1, 1};
    BRepGeometricModifier modifier{model};
    for (const Surface<3>& surface : model.surfaces()) {
        const SurfaceMesh<3>& mesh = surface.mesh();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            const index_t unique_vertex = model.unique_vertex({surface.component_id(), v});
            if (model.mesh_component_vertices(unique_vertex).size() != 1) {
                continue;
            }
            Point<3> normal;
            double shortest = std::numeric_limits<double>::max();
            for (const PolygonVertex& corner : mesh.polygons_around_vertex(v)) {
                normal += polygon_shape(mesh, corner.polygon_id).normal;
                shortest =
                    std::min(shortest, mesh.edge_length({corner.polygon_id, corner.vertex_id}));
            }
            Point<3> step{{unit(random), unit(random), unit(random)}};
            normal = normal / length(normal);
            step = step - normal * dot(step, normal);
            modifier.move_point(unique_vertex, mesh.point(v) + step * (fraction * shortest));
        }
    }
    return model;
}

struct SampleModel {
    const char* name;
    std::function<BRep()> make;
    // The triangle splitter takes triangulated surfaces only.
    bool triangulated;
};

std::vector<SampleModel> sample_models() {
    return {
        {"cube", [] { return samples::make_cube(6); }, true},
        {"cylinder", [] { return samples::make_cylinder(24); }, true},
        {"annulus", [] { return samples::make_closed_lines(24); }, true},
        {"fins", [] { return samples::make_fins(5); }, true},
        {"reference grid", [] { return samples::make_reference_grid(6); }, true},
        {"jittered cube", [] { return jittered(samples::make_cube(6), 0.3, 1); }, true},
        {"jittered cylinder", [] { return jittered(samples::make_cylinder(24), 0.3, 2); }, true},
        {"jittered annulus", [] { return jittered(samples::make_closed_lines(24), 0.3, 3); }, true},
        {"polygonal square", [] { return samples::make_polygonal_square(5); }, false},
    };
}

// Wanted lengths from 1/64 of the model's diagonal to twice the diagonal, constant and growing
// from one corner of the model.
std::vector<std::pair<std::string, std::unique_ptr<Metric<3>>>> size_fields(const Box& box) {
    std::vector<std::pair<std::string, std::unique_ptr<Metric<3>>>> fields;
    for (const double fraction : {1.0 / 64, 1.0 / 16, 1.0 / 4, 1.0, 2.0}) {
        const double size = fraction * box.diagonal;
        fields.emplace_back(absl::StrCat("constant ", fraction),
                            std::make_unique<samples::ConstantSizeField<3>>(size));
        fields.emplace_back(
            absl::StrCat("graded ", fraction),
            std::make_unique<samples::GradedSizeField<3>>(box.low, size / 4, 0.5, 4 * size));
    }
    return fields;
}

// Relaxes with the size field and expects it to finish on a sound model whose surfaces nothing
// turned over, folded or flattened.
void expect_relaxed_unharmed(BRep& model, const Metric<3>& size_field) {
    const SurfaceShapes shapes{model};
    bool failed = false;
    try {
        relax_lines(model, size_field);
    } catch (const std::exception& error) {
        failed = true;
        ADD_FAILURE() << "relax_lines failed: " << error.what();
    }
    samples::ModelCheckOptions options;
    options.allow_retired_elements = failed;
    const samples::ModelCheckReport report = samples::check_model(model, options);
    EXPECT_TRUE(report.valid()) << report.string();
    for (const Line<3>& line : model.lines()) {
        EXPECT_FALSE(test::has_working_attributes(line));
    }
    const Damage damage = shapes.damage(model);
    EXPECT_TRUE(damage.none()) << damage.string();
}

TEST(RelaxLinesOnSurfaces, SampleModelsKeepTheirSurfacesTheRightWayUp) {
    for (const SampleModel& sample : sample_models()) {
        SCOPED_TRACE(sample.name);
        const BRep input = sample.make();
        for (const auto& field : size_fields(bounding_box(input))) {
            SCOPED_TRACE(field.first);
            BRep model;
            BRepBuilder{model}.copy(input);
            expect_relaxed_unharmed(model, *field.second);
        }
    }
}

// Each background is prepared under one size field and relaxed under that one and every coarser
// one, so that refined surfaces meet lines whose edges are short for the wanted length.
TEST(RelaxLinesOnSurfaces, PreparedBackgroundsKeepTheirSurfacesTheRightWayUp) {
    for (const SampleModel& sample : sample_models()) {
        if (!sample.triangulated) {
            continue;
        }
        SCOPED_TRACE(sample.name);
        const BRep input = sample.make();
        const auto fields = size_fields(bounding_box(input));
        for (std::size_t prepared = 0; prepared < fields.size(); ++prepared) {
            SCOPED_TRACE("prepared under " + fields[prepared].first);
            BRep output;
            const auto data =
                initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
                    input, output, *fields[prepared].second);
            for (std::size_t relaxed = prepared; relaxed < fields.size(); ++relaxed) {
                SCOPED_TRACE("relaxed under " + fields[relaxed].first);
                BRep background;
                BRepBuilder{background}.copy(data.background);
                expect_relaxed_unharmed(background, *fields[relaxed].second);
            }
        }
    }
}

}  // namespace
}  // namespace zelvar
