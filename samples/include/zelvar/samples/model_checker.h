#pragma once

#include <string>
#include <vector>

#include <zelvar/model/brep.h>
#include <zelvar/model/section.h>

namespace zelvar {
namespace samples {

struct ModelCheckOptions {
    // Retired edges and polygons are fine before a clean.
    bool allow_retired_elements{false};
    // Component vertices of one unique vertex may be this far apart, relative to the diagonal
    // of the model's bounding box.
    double relative_tolerance{1e-9};
};

// What a check found wrong, one line per problem (a few per kind, then a count).
struct ModelCheckReport {
    bool valid() const { return problems.empty(); }
    std::string string() const;

    std::vector<std::string> problems;
};

// Checks that the model is sound:
// - every mesh index is in range, corners have one vertex;
// - surface adjacency is symmetric and pairs every edge that two live polygons share;
// - no retired edge or polygon is left (unless allowed);
// - every corner vertex and every vertex of a live element is bound to a unique vertex, and
//   the component vertices of a unique vertex all lie at one point;
// - the lists from unique vertices to component vertices match the links stored in the meshes;
// - relations are recorded from both sides;
// - every line edge is an edge of each surface the line bounds or lies in (the same two unique
//   vertices joined by a surface edge).
ModelCheckReport check_model(const BRep& model, const ModelCheckOptions& options = {});
ModelCheckReport check_model(const Section& model, const ModelCheckOptions& options = {});

// Measures, for comparing a model before and after an edit. Retired elements are skipped.
double surface_area(const Surface<3>& surface);
double surface_area(const Surface<2>& surface);
double total_surface_area(const BRep& model);
double total_surface_area(const Section& model);
double line_length(const Line<3>& line);
double line_length(const Line<2>& line);
double total_line_length(const BRep& model);
double total_line_length(const Section& model);

}  // namespace samples
}  // namespace zelvar
