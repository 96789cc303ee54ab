/*
 * Checks a BRep or Section for structural soundness and measures the length and area of its live
 * elements. Checker::run first derives a distance tolerance from the bounding box of every mesh
 * point, then checks each corner, line and surface mesh on its own, then compares the unique
 * vertices' reverse lists with the links stored in the meshes, then the relations, and last
 * whether line edges appear in their surfaces. Every finding goes to one Problems collector, which
 * caps the stored text per kind and is emptied once into the report. The measure functions add up
 * only non-retired polygons or edges.
 */
#include <zelvar/samples/model_checker.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_cat.h>

#include <zelvar/basic/attribute_manager.h>
#include <zelvar/basic/variable_attribute.h>
#include <zelvar/geometry/distance.h>
#include <zelvar/model/vertex_identifier.h>

namespace zelvar {
namespace samples {
namespace {

// Collects problems, keeping the first few of each kind and counting the rest.
class Problems {
public:
    // Every problem is counted, but text is kept only for the first MAX_PER_KIND of its kind: with
    // the cap at 5, a seventh "retired edge" raises the count to 7 and stores nothing, and take
    // later adds "retired edge: 2 more".
    void add(const std::string& kind, const std::string& detail) {
        auto& count = counts_[kind];
        ++count;
        if (count <= MAX_PER_KIND) {
            problems_.push_back(absl::StrCat(kind, ": ", detail));
        }
    }

    // Summary lines follow all kept details, in the hash map's iteration order, which is
    // unspecified, so the order of the summary lines is not fixed between runs; run calls this
    // once, after every check.
    std::vector<std::string> take() {
        for (const auto& entry : counts_) {
            if (entry.second > MAX_PER_KIND) {
                problems_.push_back(
                    absl::StrCat(entry.first, ": ", entry.second - MAX_PER_KIND, " more"));
            }
        }
        return std::move(problems_);
    }

private:
    // Compared against the running count in add, so the sixth problem of a kind is the first one
    // left out.
    static constexpr index_t MAX_PER_KIND = 5;

    std::vector<std::string> problems_;
    absl::flat_hash_map<std::string, index_t> counts_;
};

// Starts empty, with min at the largest double and max at the lowest, so the first added point
// sets both bounds on every axis.
template <index_t dim>
struct BoundingBox {
    void add(const Point<dim>& point) {
        for (index_t i = 0; i < dim; ++i) {
            min[i] = std::min(min[i], point.value(i));
            max[i] = std::max(max[i], point.value(i));
        }
    }
    // An axis that never received a point still has max below min, and the whole box then counts
    // as empty with diagonal 0; for the points (0,0,0) and (1,1,1) the result is sqrt(3).
    double diagonal() const {
        double squared = 0;
        for (index_t i = 0; i < dim; ++i) {
            if (max[i] < min[i]) {
                return 0;
            }
            squared += (max[i] - min[i]) * (max[i] - min[i]);
        }
        return std::sqrt(squared);
    }

    // std::array has no fill constructor, so a lambda invoked in place builds the filled start
    // value.
    std::array<double, dim> min{[] {
        std::array<double, dim> values{};
        values.fill(std::numeric_limits<double>::max());
        return values;
    }()};
    std::array<double, dim> max{[] {
        std::array<double, dim> values{};
        values.fill(std::numeric_limits<double>::lowest());
        return values;
    }()};
};

// The type name and uuid string that start most problem details, so each report line names the
// component it concerns.
std::string name(const ComponentDescriptor& component) {
    return absl::StrCat(component.type.get(), " ", component.id.string());
}

template <typename Model, index_t dim>
class Checker {
public:
    // Holds the model by reference, so the model must outlive run; the options are copied.
    Checker(const Model& model, const ModelCheckOptions& options)
        : model_(model), options_(options) {}

    // compute_tolerance must run first: check_unique_vertices reads tolerance_, which otherwise
    // stays 0 and flags any non-zero spread.
    ModelCheckReport run() {
        compute_tolerance();
        for (const auto& corner : model_.corners()) {
            check_corner(corner);
        }
        for (const auto& line : model_.lines()) {
            check_line(line);
        }
        for (const auto& surface : model_.surfaces()) {
            check_surface(surface);
        }
        check_unique_vertices();
        check_relations();
        for (const auto& line : model_.lines()) {
            check_line_edges_in_surfaces(line);
        }
        ModelCheckReport report;
        report.problems = problems_.take();
        return report;
    }

private:
    // Takes in every vertex, including isolated ones and those of retired elements. A diagonal
    // below 1 is raised to 1, which gives small or empty models an absolute floor: at relative
    // 1e-9, a diagonal of 0.001 or 0 gives 1e-9, and a diagonal of 100 gives 1e-7.
    void compute_tolerance() {
        BoundingBox<dim> box;
        for (const auto& corner : model_.corners()) {
            for (index_t v = 0; v < corner.mesh().nb_vertices(); ++v) {
                box.add(corner.mesh().point(v));
            }
        }
        for (const auto& line : model_.lines()) {
            for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
                box.add(line.mesh().point(v));
            }
        }
        for (const auto& surface : model_.surfaces()) {
            for (index_t v = 0; v < surface.mesh().nb_vertices(); ++v) {
                box.add(surface.mesh().point(v));
            }
        }
        tolerance_ = std::max(box.diagonal(), 1.0) * options_.relative_tolerance;
    }

    // Every used vertex must be bound; remembers the vertices bound for the reverse-list check.
    void check_binding(const ComponentDescriptor& component, index_t vertex) {
        // NO_ID is reported as unbound and stops there; any other value is only checked against
        // the unique vertex count.
        const index_t unique_vertex = model_.unique_vertex({component, vertex});
        if (unique_vertex == NO_ID) {
            problems_.add("unbound vertex", absl::StrCat(name(component), " vertex ", vertex));
            return;
        }
        if (unique_vertex >= model_.nb_unique_vertices()) {
            problems_.add("bad unique vertex",
                          absl::StrCat(name(component), " vertex ", vertex, " -> ", unique_vertex));
        }
    }

    // A corner mesh must hold exactly one vertex, but every vertex it has is still checked for a
    // binding.
    void check_corner(const Corner<dim>& corner) {
        const auto component = corner.component_id();
        if (corner.mesh().nb_vertices() != 1) {
            problems_.add("corner mesh", absl::StrCat(name(component), " has ",
                                                      corner.mesh().nb_vertices(), " vertices"));
        }
        for (index_t v = 0; v < corner.mesh().nb_vertices(); ++v) {
            check_binding(component, v);
        }
    }

    // Only live edges whose ends are in range mark their vertices as used; a vertex reached only
    // by retired edges ends up isolated, and only used vertices have their binding checked.
    void check_line(const Line<dim>& line) {
        const auto component = line.component_id();
        const auto& mesh = line.mesh();
        std::vector<bool> used(mesh.nb_vertices(), false);
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            if (mesh.is_edge_retired(e)) {
                if (!options_.allow_retired_elements) {
                    problems_.add("retired edge", absl::StrCat(name(component), " edge ", e));
                }
                continue;
            }
            for (local_index_t end = 0; end < 2; ++end) {
                const index_t vertex = mesh.edge_vertex({e, end});
                if (vertex >= mesh.nb_vertices()) {
                    problems_.add("index out of range",
                                  absl::StrCat(name(component), " edge ", e, " end ",
                                               static_cast<int>(end), " -> ", vertex));
                    continue;
                }
                used[vertex] = true;
                const auto& around = mesh.edges_around_vertex(vertex);
                // Each live edge end must appear in its vertex's edge list as the same (edge, end)
                // pair, so a list holding the edge with the wrong end also fails.
                if (std::find(around.begin(), around.end(), EdgeVertex{e, end}) == around.end()) {
                    problems_.add("edges around vertex",
                                  absl::StrCat(name(component), " vertex ", vertex,
                                               " does not list edge ", e));
                }
            }
        }
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            if (used[v]) {
                check_binding(component, v);
            } else if (!options_.allow_retired_elements) {
                problems_.add("isolated vertex", absl::StrCat(name(component), " vertex ", v));
            }
        }
    }

    // Retired polygons still have their indices range-checked but mark no vertex as used and add
    // no edges. After the first out-of-range index, indices_valid stays false, so later polygons
    // record no edges and the adjacency pass is skipped, since its lookups could use bad indices.
    void check_surface(const Surface<dim>& surface) {
        const auto component = surface.component_id();
        const auto& mesh = surface.mesh();
        std::vector<bool> used(mesh.nb_vertices(), false);
        // Directed live edges, to find shared edges left without adjacency.
        absl::flat_hash_map<std::pair<index_t, index_t>, PolygonEdge> directed;
        bool indices_valid = true;
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            const bool retired = mesh.is_polygon_retired(p);
            if (retired && !options_.allow_retired_elements) {
                problems_.add("retired polygon", absl::StrCat(name(component), " polygon ", p));
            }
            const local_index_t size = mesh.nb_polygon_vertices(p);
            for (local_index_t k = 0; k < size; ++k) {
                const index_t vertex = mesh.polygon_vertex({p, k});
                if (vertex >= mesh.nb_vertices()) {
                    problems_.add("index out of range",
                                  absl::StrCat(name(component), " polygon ", p, " vertex ",
                                               static_cast<int>(k), " -> ", vertex));
                    indices_valid = false;
                    continue;
                }
                if (!retired) {
                    used[vertex] = true;
                }
            }
            if (retired || !indices_valid) {
                continue;
            }
            // Edge e of a polygon runs from its vertex e to vertex (e + 1) mod size: a triangle
            // (a, b, c) gives a-b, b-c and c-a. The same direction seen twice means two polygons
            // run along one edge the same way.
            for (local_index_t e = 0; e < size; ++e) {
                const index_t v0 = mesh.polygon_vertex({p, e});
                const index_t v1 =
                    mesh.polygon_vertex({p, static_cast<local_index_t>((e + 1) % size)});
                if (!directed.emplace(std::pair{v0, v1}, PolygonEdge{p, e}).second) {
                    problems_.add("non-manifold edge",
                                  absl::StrCat(name(component), " edge ", v0, "-", v1,
                                               " appears twice in the same direction"));
                }
            }
        }
        if (!indices_valid) {
            return;
        }
        // A directed edge with no reverse and no neighbour is a border and passes. A neighbour
        // must be in range and live; then the reverse edge must exist, belong to that neighbour,
        // and name this polygon back. Two polygons that share an edge with neither pointing at the
        // other are reported once from each direction.
        for (const auto& entry : directed) {
            const PolygonEdge& edge = entry.second;
            const index_t adjacent = mesh.polygon_adjacent(edge);
            const auto reverse = directed.find(std::pair{entry.first.second, entry.first.first});
            if (adjacent == NO_ID) {
                if (reverse != directed.end()) {
                    problems_.add("missing adjacency",
                                  absl::StrCat(name(component), " polygons ", edge.polygon_id,
                                               " and ", reverse->second.polygon_id,
                                               " share an edge but are not adjacent"));
                }
                continue;
            }
            if (adjacent >= mesh.nb_polygons() || mesh.is_polygon_retired(adjacent)) {
                problems_.add("bad adjacency", absl::StrCat(name(component), " polygon ",
                                                            edge.polygon_id, " -> ", adjacent));
                continue;
            }
            if (reverse == directed.end() || reverse->second.polygon_id != adjacent ||
                mesh.polygon_adjacent(reverse->second) != edge.polygon_id) {
                problems_.add("asymmetric adjacency",
                              absl::StrCat(name(component), " polygon ", edge.polygon_id, " edge ",
                                           static_cast<int>(edge.edge_id), " -> ", adjacent));
            }
        }
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            if (used[v]) {
                check_binding(component, v);
            } else if (!options_.allow_retired_elements) {
                problems_.add("isolated vertex", absl::StrCat(name(component), " vertex ", v));
            }
        }
    }

    // Looks the id up among corners, then lines, then surfaces; null for an unknown component or a
    // vertex beyond its mesh, which the caller reports as a stale entry.
    const Point<dim>* component_point(const MeshComponentVertex& vertex) const {
        const auto& id = vertex.component.id;
        if (model_.has_corner(id)) {
            const auto& mesh = model_.corner(id).mesh();
            return vertex.vertex < mesh.nb_vertices() ? &mesh.point(vertex.vertex) : nullptr;
        }
        if (model_.has_line(id)) {
            const auto& mesh = model_.line(id).mesh();
            return vertex.vertex < mesh.nb_vertices() ? &mesh.point(vertex.vertex) : nullptr;
        }
        if (model_.has_surface(id)) {
            const auto& mesh = model_.surface(id).mesh();
            return vertex.vertex < mesh.nb_vertices() ? &mesh.point(vertex.vertex) : nullptr;
        }
        return nullptr;
    }

    // Two passes: first each unique vertex's reverse list, then every mesh vertex's forward link.
    // listed counts the resolvable entries, duplicates included; bound counts forward links other
    // than NO_ID, out-of-range ones included; the two totals are compared at the end.
    void check_unique_vertices() {
        // Reverse lists against the links stored in the meshes: every entry must point back,
        // once, and every bound vertex must be listed.
        index_t listed = 0;
        for (index_t u = 0; u < model_.nb_unique_vertices(); ++u) {
            const auto vertices = model_.mesh_component_vertices(u);
            // The stored count and the list size can disagree, and both feed later questions: the
            // shared-flag check uses the count.
            if (model_.nb_mesh_component_vertices(u) != vertices.size()) {
                problems_.add("reverse list count",
                              absl::StrCat("unique vertex ", u, " counts ",
                                           model_.nb_mesh_component_vertices(u),
                                           " vertices but lists ", vertices.size()));
            }
            const Point<dim>* reference = nullptr;
            absl::flat_hash_set<std::pair<uuid, index_t>> seen;
            for (const auto& vertex : vertices) {
                const Point<dim>* point = component_point(vertex);
                if (point == nullptr) {
                    problems_.add("stale reverse entry",
                                  absl::StrCat("unique vertex ", u, " lists ",
                                               name(vertex.component), " vertex ", vertex.vertex));
                    continue;
                }
                ++listed;
                if (!seen.emplace(vertex.component.id, vertex.vertex).second) {
                    problems_.add(
                        "duplicate reverse entry",
                        absl::StrCat("unique vertex ", u, " lists ", name(vertex.component),
                                     " vertex ", vertex.vertex, " twice"));
                }
                const index_t linked = model_.unique_vertex(vertex);
                if (linked != u) {
                    problems_.add(
                        "reverse list mismatch",
                        absl::StrCat("unique vertex ", u, " lists ", name(vertex.component),
                                     " vertex ", vertex.vertex, " which is bound to ", linked));
                }
                // Spread is measured from the first resolvable entry, not between each pair: with
                // tolerance 1, two points 0.8 on either side of the reference are 1.6 apart and
                // pass.
                if (reference == nullptr) {
                    reference = point;
                } else if (point_point_distance(*reference, *point) > tolerance_) {
                    problems_.add("unique vertex spread",
                                  absl::StrCat("unique vertex ", u, ": ", name(vertex.component),
                                               " vertex ", vertex.vertex, " lies ",
                                               point_point_distance(*reference, *point),
                                               " away from the first component vertex"));
                }
            }
        }
        index_t bound = 0;
        // The shared flag must be true exactly when the vertex's unique vertex counts more than
        // one component vertex; a mesh without the attribute reads as all false. A corner vertex
        // and a line vertex on one unique vertex give a count of 2, so both must be flagged; an
        // unbound vertex must be unflagged.
        const auto count_bound = [this, &bound](const ComponentDescriptor& component,
                                                const AttributeManager& vertices,
                                                index_t nb_vertices) {
            const auto shared = std::dynamic_pointer_cast<VariableAttribute<bool>>(
                vertices.find_attribute_base(VertexIdentifier::SHARED_VERTEX_ATTRIBUTE));
            for (index_t v = 0; v < nb_vertices; ++v) {
                const index_t unique_vertex = model_.unique_vertex({component, v});
                const bool listed_with_others =
                    unique_vertex < model_.nb_unique_vertices() &&
                    model_.nb_mesh_component_vertices(unique_vertex) > 1;
                const bool flagged = shared && v < shared->nb_values() && shared->value_at(v);
                if (flagged != listed_with_others) {
                    problems_.add(
                        "shared vertex flag",
                        absl::StrCat(name(component), " vertex ", v, " is flagged ",
                                     flagged ? "shared" : "alone", " but its unique vertex ",
                                     unique_vertex, " says otherwise"));
                }
                // Unlike check_binding, this pass covers every vertex, isolated ones included, so
                // an isolated but bound vertex is counted and must be listed.
                if (unique_vertex == NO_ID) {
                    continue;
                }
                ++bound;
                // An out-of-range link is counted in bound but cannot be looked up, so it also
                // makes the final totals differ.
                if (unique_vertex < model_.nb_unique_vertices()) {
                    const auto list = model_.mesh_component_vertices(unique_vertex);
                    if (std::find(list.begin(), list.end(), MeshComponentVertex{component, v}) ==
                        list.end()) {
                        problems_.add("missing reverse entry",
                                      absl::StrCat(name(component), " vertex ", v, " is bound to ",
                                                   unique_vertex, " which does not list it"));
                    }
                }
            }
        };
        for (const auto& corner : model_.corners()) {
            count_bound(corner.component_id(), corner.mesh().vertex_attribute_manager(),
                        corner.mesh().nb_vertices());
        }
        for (const auto& line : model_.lines()) {
            count_bound(line.component_id(), line.mesh().vertex_attribute_manager(),
                        line.mesh().nb_vertices());
        }
        for (const auto& surface : model_.surfaces()) {
            count_bound(surface.component_id(), surface.mesh().vertex_attribute_manager(),
                        surface.mesh().nb_vertices());
        }
        // Catches what the per-vertex checks can miss: one duplicated reverse entry, for example,
        // makes listed exceed bound by one.
        if (bound != listed) {
            problems_.add(
                "reverse list count",
                absl::StrCat(bound, " bound component vertices but ", listed, " reverse entries"));
        }
    }

    void check_relations() {
        // Starts from each line and surface: each of its boundaries must list it among its
        // incidences, and each component lying inside it must list it among its embeddings.
        // Corners are reached only as boundaries of lines.
        const auto check_both_sides = [this](const ComponentDescriptor& component) {
            for (const auto& boundary : model_.boundaries(component.id)) {
                const auto& incidences = model_.incidences(boundary.id);
                if (std::find(incidences.begin(), incidences.end(), component) ==
                    incidences.end()) {
                    problems_.add("one-sided relation",
                                  absl::StrCat(name(boundary), " bounds ", name(component),
                                               " but does not list it as incidence"));
                }
            }
            for (const auto& internal : model_.internals(component.id)) {
                const auto& embeddings = model_.embeddings(internal.id);
                if (std::find(embeddings.begin(), embeddings.end(), component) ==
                    embeddings.end()) {
                    problems_.add("one-sided relation",
                                  absl::StrCat(name(internal), " lies in ", name(component),
                                               " but does not list it as embedding"));
                }
            }
        };
        for (const auto& line : model_.lines()) {
            check_both_sides(line.component_id());
        }
        for (const auto& surface : model_.surfaces()) {
            check_both_sides(surface.component_id());
        }
    }

    // Takes the surfaces the line bounds and those it lies in. Retired edges, out-of-range ends
    // and unbound ends are skipped without a report here, because the line check already reports
    // them.
    void check_line_edges_in_surfaces(const Line<dim>& line) {
        std::vector<const Surface<dim>*> surfaces;
        for (const auto& surface : model_.incidences(line)) {
            surfaces.push_back(&surface);
        }
        for (const auto& surface : model_.embedding_surfaces(line)) {
            surfaces.push_back(&surface);
        }
        if (surfaces.empty()) {
            return;
        }
        const auto component = line.component_id();
        const auto& mesh = line.mesh();
        for (index_t e = 0; e < mesh.nb_edges(); ++e) {
            if (mesh.is_edge_retired(e)) {
                continue;
            }
            const index_t v0 = mesh.edge_vertex({e, 0});
            const index_t v1 = mesh.edge_vertex({e, 1});
            if (v0 >= mesh.nb_vertices() || v1 >= mesh.nb_vertices()) {
                continue;
            }
            const index_t u0 = model_.unique_vertex({component, v0});
            const index_t u1 = model_.unique_vertex({component, v1});
            if (u0 == NO_ID || u1 == NO_ID) {
                continue;
            }
            // An edge is checked against each surface in turn, so one missing edge is reported
            // once per surface that lacks it.
            for (const Surface<dim>* surface : surfaces) {
                if (!has_surface_edge(*surface, u0, u1)) {
                    problems_.add(
                        "line edge missing in surface",
                        absl::StrCat(name(component), " edge ", e, " (unique vertices ", u0, "-",
                                     u1, ") is no edge of ", name(surface->component_id())));
                }
            }
        }
    }

    // Tries every pair of this surface's vertices bound to u0 and u1, as the model lists them; a
    // surface can hold several vertices on one unique vertex. Both directions are tried because
    // polygon orientation does not follow the line's edge direction.
    bool has_surface_edge(const Surface<dim>& surface, index_t u0, index_t u1) const {
        const auto& mesh = surface.mesh();
        for (const index_t s0 : model_.mesh_component_vertices(u0, surface.id())) {
            for (const index_t s1 : model_.mesh_component_vertices(u1, surface.id())) {
                if (s0 < mesh.nb_vertices() && s1 < mesh.nb_vertices() &&
                    (mesh.polygon_edge_from_vertices(s0, s1) ||
                     mesh.polygon_edge_from_vertices(s1, s0))) {
                    return true;
                }
            }
        }
        return false;
    }

    const Model& model_;
    ModelCheckOptions options_;
    Problems problems_;
    double tolerance_{0};
};

// Sums polygon_area over live polygons only, so retired polygons left before a clean do not change
// the measure.
template <index_t dim>
double area_of(const Surface<dim>& surface) {
    const auto& mesh = surface.mesh();
    double area = 0;
    for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
        if (!mesh.is_polygon_retired(p)) {
            area += mesh.polygon_area(p);
        }
    }
    return area;
}

// Sums edge_length over live edges only; with no live edge the result is 0.
template <index_t dim>
double length_of(const Line<dim>& line) {
    const auto& mesh = line.mesh();
    double length = 0;
    for (index_t e = 0; e < mesh.nb_edges(); ++e) {
        if (!mesh.is_edge_retired(e)) {
            length += mesh.edge_length(e);
        }
    }
    return length;
}

// Adds the area of every surface; a model without surfaces gives 0.
template <typename Model>
double total_area_of(const Model& model) {
    double area = 0;
    for (const auto& surface : model.surfaces()) {
        area += area_of(surface);
    }
    return area;
}

// Adds the length of every line, with retired edges already left out by length_of.
template <typename Model>
double total_length_of(const Model& model) {
    double length = 0;
    for (const auto& line : model.lines()) {
        length += length_of(line);
    }
    return length;
}

}  // namespace

// "valid" for no problems; otherwise one problem per line, each ending in a newline.
std::string ModelCheckReport::string() const {
    if (problems.empty()) {
        return "valid";
    }
    std::string text;
    for (const auto& problem : problems) {
        absl::StrAppend(&text, problem, "\n");
    }
    return text;
}

// The BRep is checked in three dimensions with Corner<3>, Line<3> and Surface<3> meshes.
ModelCheckReport check_model(const BRep& model, const ModelCheckOptions& options) {
    return Checker<BRep, 3>{model, options}.run();
}

// The Section is checked in two dimensions, so the tolerance comes from a planar bounding box.
ModelCheckReport check_model(const Section& model, const ModelCheckOptions& options) {
    return Checker<Section, 2>{model, options}.run();
}

double surface_area(const Surface<3>& surface) {
    return area_of(surface);
}
double surface_area(const Surface<2>& surface) {
    return area_of(surface);
}
double total_surface_area(const BRep& model) {
    return total_area_of(model);
}
double total_surface_area(const Section& model) {
    return total_area_of(model);
}
double line_length(const Line<3>& line) {
    return length_of(line);
}
double line_length(const Line<2>& line) {
    return length_of(line);
}
double total_line_length(const BRep& model) {
    return total_length_of(model);
}
double total_line_length(const Section& model) {
    return total_length_of(model);
}

}  // namespace samples
}  // namespace zelvar
