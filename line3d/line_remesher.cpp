#include "line_remesher.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <absl/container/inlined_vector.h>

#include <zelvar/basic/attribute_properties.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/basic/round_trip_string.h>
#include <zelvar/geometry/basic_objects.h>
#include <zelvar/geometry/distance.h>
#include <zelvar/intersection/segment_sphere_intersection.h>
#include <zelvar/model/corner.h>

namespace zelvar {
namespace detail {
namespace {

// A candidate point closer to the line's end than this fraction of the size there is dropped.
constexpr double END_DISTANCE_FACTOR = 0.4;

const Line<3>& background_line_of(const RemeshingData<BRep, 3>& data, const Line<3>& input_line) {
    const uuid& id = data.background_mapping.at(Line<3>::component_type_static())
                         .source_to_copy.at(input_line.id());
    return data.background.line(id);
}

EdgeVertex other_end(const EdgeVertex& edge_end) {
    return {edge_end.edge_id, static_cast<local_index_t>(1 - edge_end.vertex_id)};
}

// Closed as the model says (a loop, or two free ends on one unique vertex), or with its two free
// ends at one point, as remesh_lines writes a closed line without corner.
bool is_closed_line(const BRep& model, const Line<3>& line) {
    const EdgedCurve<3>& mesh = line.mesh();
    index_t ends[2] = {NO_ID, NO_ID};
    index_t nb_ends = 0;
    bool has_edge = false;
    for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
        const auto nb_around = mesh.edges_around_vertex(v).size();
        has_edge = has_edge || nb_around > 0;
        if (nb_around > 2) {
            return false;
        }
        if (nb_around == 1) {
            if (nb_ends == 2) {
                return false;
            }
            ends[nb_ends++] = v;
        }
    }
    if (nb_ends == 0) {
        return has_edge;
    }
    if (nb_ends != 2) {
        return false;
    }
    if (mesh.point(ends[0]) == mesh.point(ends[1])) {
        return true;
    }
    const ComponentDescriptor component = line.component_id();
    const index_t first = model.unique_vertex({component, ends[0]});
    return first != NO_ID && first == model.unique_vertex({component, ends[1]});
}

}  // namespace

ComponentDescriptor output_line_component(const RemeshingData<BRep, 3>& data,
                                          const Line<3>& input_line) {
    const uuid& id =
        data.output_mapping.at(Line<3>::component_type_static()).source_to_copy.at(input_line.id());
    return {Line<3>::component_type_static(), id};
}

Point<3> intersection_closest_to_end(const Point<3>& segment_start, const Point<3>& segment_end,
                                     const Point<3>& centre, double radius) {
    const Segment<3> segment{segment_start, segment_end};
    const Sphere<3> sphere{centre, radius};
    // Not const: a miss is reported by the non-const lookup, with its own message.
    auto crossings = segment_sphere_intersection<3>(segment, sphere).result;
    if (crossings.size() == 1) {
        return crossings.front();
    }
    // Throws std::out_of_range when the segment misses the sphere.
    const Point<3>& first = crossings.at(0);
    const Point<3>& last = crossings.back();
    const double d_first = point_point_distance<3>(segment_end, first);
    const double d_last = point_point_distance<3>(segment_end, last);
    return d_last > d_first ? first : last;
}

LineRemesher::LineRemesher(RemeshingData<BRep, 3>& remeshing_data, BRepBuilder& builder,
                           const Line<3>& line, PointBudget* budget)
    : data(remeshing_data),
      output_builder(builder),
      input_line(line),
      background_line(background_line_of(remeshing_data, line)),
      output_line(remeshing_data.output.line(output_line_component(remeshing_data, line).id)),
      background_mesh(background_line.mesh()),
      output_mesh_builder(
          builder.line_mesh_builder(output_line_component(remeshing_data, line).id)),
      remeshed_attribute(
          background_mesh.edge_attribute_manager()
              .find_or_create_attribute<VariableAttribute, RemeshedEdgePoints>(
                  REMESHED_LINE_ATTRIBUTE, RemeshedEdgePoints{}, AttributeProperties{true, false})),
      min_points(is_closed_line(remeshing_data.input, line) ? 4U : 3U),
      own_budget_(budget != nullptr ? nullptr
                                    : std::make_unique<PointBudget>(large_block_budget())),
      budget_(budget != nullptr ? *budget : *own_budget_) {}

LineRemesher::~LineRemesher() {
    if (!charge_kept_) {
        give_back_charge();
    }
}

const Point<3>& LineRemesher::position(const EdgeVertex& edge_end) const {
    const Point<3>& point = background_mesh.point(background_mesh.edge_vertex(edge_end));
    // Nothing measured from such a point is a length: the walk would place non-finite points.
    if (!point.is_finite()) {
        throw CorvaneException{"[LineRemesher] Line " + input_line.id().string() +
                               " passes through a non-finite point (" + point.string() + ")"};
    }
    return point;
}

double LineRemesher::size_at(const Point<3>& point) const {
    const double size = data.metric.target_length(point);
    // A size that is not a positive finite length cannot advance the walk.
    if (!(size > 0.0) || !std::isfinite(size)) {
        throw CorvaneException{"[LineRemesher] The size field gives " + round_trip_string(size) +
                               " at " + point.string() + ", not a positive finite length"};
    }
    return size;
}

EdgeVertex LineRemesher::next_edge(const EdgeVertex& far_end) const {
    const auto& around = background_mesh.edges_around_vertex(background_mesh.edge_vertex(far_end));
    if (around.at(0) == far_end) {
        return around.at(around.size() - 1);
    }
    return around.at(0);
}

std::vector<EdgeVertex> LineRemesher::walk_from_start() const {
    const index_t nb_edges = background_mesh.nb_edges();
    index_t nb_live_edges = 0;
    for (index_t e = 0; e < nb_edges; ++e) {
        if (!background_mesh.is_edge_retired(e)) {
            ++nb_live_edges;
        }
    }
    // A branch makes the walk turn back or miss an arm, a second piece is never reached: either
    // way some edge is not walked exactly once.
    const auto not_a_chain = [this] {
        return CorvaneException{"[LineRemesher] Line " + input_line.id().string() +
                                " is not a single chain between its ends: the walk from one "
                                "end to the other does not pass each of its edges once"};
    };
    std::vector<EdgeVertex> walk;
    std::vector<bool> walked(nb_edges, false);
    EdgeVertex current = start;
    for (;;) {
        if (current.edge_id >= nb_edges || walked[current.edge_id]) {
            throw not_a_chain();
        }
        walked[current.edge_id] = true;
        walk.push_back(current);
        // Every vertex is checked even where the walk's points stop before the end.
        position(current);
        const EdgeVertex far_end = other_end(current);
        if (far_end == end) {
            break;
        }
        current = next_edge(far_end);
    }
    if (walk.size() != nb_live_edges) {
        throw not_a_chain();
    }
    position(end);
    return walk;
}

std::vector<EdgeVertex> LineRemesher::free_ends() const {
    std::vector<EdgeVertex> ends;
    for (index_t v = 0; v < background_mesh.nb_vertices(); ++v) {
        const auto& around = background_mesh.edges_around_vertex(v);
        if (around.size() == 1) {
            ends.push_back(around.front());
        }
    }
    return ends;
}

void LineRemesher::complete_ends(index_t nb_found) {
    // The corners gave fewer than two ends: the free ends of the mesh give the others.
    for (const EdgeVertex& free_end : free_ends()) {
        if (nb_found == 2) {
            return;
        }
        if (nb_found == 1 && free_end == start) {
            continue;
        }
        (nb_found == 0 ? start : end) = free_end;
        ++nb_found;
    }
    if (nb_found == 0) {
        // A closed mesh: start and end at vertex 0.
        const auto& around = background_mesh.edges_around_vertex(0);
        start = around.at(0);
        end = around.at(around.size() - 1);
        return;
    }
    if (nb_found == 1) {
        throw CorvaneException{"[LineRemesher] Found a Line with a single end"};
    }
}

void LineRemesher::find_ends() {
    if (background_mesh.nb_edges() == 0) {
        throw CorvaneException{"[LineRemesher] Found a Line without edge"};
    }
    const uuid& line_id = background_line.id();
    const BRep& background = data.background;
    if (background.nb_boundaries(line_id) == 0) {
        index_t nb_found = 0;
        for (index_t v = 0; v < background_mesh.nb_vertices() && nb_found < 2; ++v) {
            const auto& around = background_mesh.edges_around_vertex(v);
            if (around.size() == 1) {
                (nb_found == 0 ? start : end) = around.front();
                ++nb_found;
            }
        }
        if (nb_found < 2) {
            const auto& around = background_mesh.edges_around_vertex(0);
            start = around.at(0);
            end = around.at(around.size() - 1);
        }
        return;
    }
    index_t nb_found = 0;
    for (const Corner<3>& corner : background.boundaries(background_line)) {
        const index_t unique_vertex =
            background.unique_vertex(MeshComponentVertex{corner.component_id(), 0});
        if (unique_vertex == NO_ID) {
            continue;
        }
        const std::vector<index_t> vertices =
            background.mesh_component_vertices(unique_vertex, line_id);
        if (vertices.size() == 1) {
            const auto& around = background_mesh.edges_around_vertex(vertices.front());
            if (around.size() == 1) {
                // Further corner ends are not kept: the walk goes between the first two distinct
                // ones.
                if (nb_found < 2 && !(nb_found == 1 && around.front() == start)) {
                    (nb_found == 0 ? start : end) = around.front();
                    ++nb_found;
                }
            } else if (around.size() == 2) {
                start = around.front();
                end = around.back();
                return;
            }
        } else if (vertices.size() == 2) {
            start = background_mesh.edges_around_vertex(vertices.front()).at(0);
            end = background_mesh.edges_around_vertex(vertices.back()).at(0);
            return;
        }
    }
    if (nb_found < 2) {
        complete_ends(nb_found);
    }
}

void LineRemesher::remesh() {
    clear();
    try {
        const std::vector<EdgeVertex> walk = walk_from_start();
        walk_ = &walk;
        walk_position_ = 0;
        add_point(position(start), start);
        for (; walk_position_ < walk.size(); ++walk_position_) {
            const EdgeVertex& entered = walk[walk_position_];
            if (!place_points_on_edge(entered, other_end(entered))) {
                break;
            }
        }
        walk_ = nullptr;
        add_point(position(end), other_end(end));
        remesh_uniformly();
        // The last, partial chunk: the budget then holds every point of the line.
        charge_points();
    } catch (...) {
        walk_ = nullptr;
        // A line refused for memory frees what it placed; other failures leave the partial walk
        // as it stood.
        if (refused_) {
            drop_points();
        }
        throw;
    }
}

bool LineRemesher::place_points_on_edge(const EdgeVertex& entered, const EdgeVertex& far_end) {
    const Point<3>& a = position(entered);
    const Point<3>& b = position(far_end);
    const Point<3>& line_end = position(end);
    Point<3> previous = points.back();
    double size = size_at(previous);
    if (!(point_point_distance<3>(previous, b) > size)) {
        return true;
    }
    Point<3> candidate;
    do {
        candidate = intersection_closest_to_end(a, b, previous, size);
        if (candidate == previous) {
            // The size is too small for the point to move in floating point.
            throw CorvaneException{
                "[LineRemesher] The size field gives a length too small to "
                "advance along the Line at " +
                previous.string()};
        }
        size = size_at(candidate);
        if (END_DISTANCE_FACTOR * size > point_point_distance<3>(candidate, line_end)) {
            return false;
        }
        add_point(candidate, entered);
        previous = candidate;
    } while (point_point_distance<3>(candidate, b) > size);
    return true;
}

void LineRemesher::add_point(const Point<3>& point, const EdgeVertex& entered) {
    // Finite positions can still overflow between them (lengths beyond the largest double).
    if (!point.is_finite()) {
        throw CorvaneException{"[LineRemesher] Line " + input_line.id().string() +
                               " would get a non-finite point (" + point.string() + ")"};
    }
    const auto index = static_cast<index_t>(points.size());
    points.push_back(point);
    remeshed_attribute->edit_value(entered.edge_id, [&](RemeshedEdgePoints& edge_points) {
        // Keep every edge's list ordered from its vertex 0 to its vertex 1.
        if (entered.vertex_id == 1) {
            edge_points.emplace_front(point, index);
        } else {
            edge_points.emplace_back(point, index);
        }
    });
    if (points.size() - charged_points_ >= POINT_CHARGE_CHUNK) {
        charge_points();
    }
}

void LineRemesher::clear() {
    points.clear();
    for (index_t e = 0; e < background_mesh.nb_edges(); ++e) {
        remeshed_attribute->store_value(e, RemeshedEdgePoints{});
    }
    give_back_charge();
    estimated_ = false;
}

void LineRemesher::give_back_charge() noexcept {
    budget_.give_back(std::size_t{charged_points_} * BYTES_PER_POINT);
    charged_points_ = 0;
}

// The memory of a failed line goes back, and so does its charge.
void LineRemesher::drop_points() noexcept {
    std::vector<Point<3>>{}.swap(points);
    for (index_t e = 0; e < background_mesh.nb_edges(); ++e) {
        remeshed_attribute->edit_value(
            e, [](RemeshedEdgePoints& edge_points) { edge_points.clear(); });
    }
    give_back_charge();
}

void LineRemesher::charge_points() {
    const auto nb_points = static_cast<index_t>(points.size());
    if (nb_points == charged_points_) {
        return;
    }
    const std::size_t held =
        budget_.try_charge(std::size_t{nb_points - charged_points_} * BYTES_PER_POINT);
    if (held > budget_.bytes()) {
        // `held` counts the points of every line of the call. Lines that fit alone may pass the
        // budget together: which of them meets it first, and so is named, depends on timing, but
        // one of them always does.
        throw too_many_points(static_cast<double>(held / BYTES_PER_POINT));
    }
    charged_points_ = nb_points;
    if (!estimated_ && walk_ != nullptr && charged_points_ >= POINTS_BEFORE_ESTIMATE) {
        estimated_ = true;
        check_rest_of_walk();
    }
}

// A size field far too fine for the memory would otherwise be found out only after the budget's
// worth of points had been placed one by one, which under the default budget can be the machine's
// whole memory. The rest of the walk is judged from this line alone, so that whether the line is
// refused does not depend on the other lines.
void LineRemesher::check_rest_of_walk() {
    const double budget_points =
        static_cast<double>(budget_.bytes()) / static_cast<double>(BYTES_PER_POINT);
    const std::vector<EdgeVertex>& walk = *walk_;
    double needed = static_cast<double>(charged_points_) +
                    points_needed(points.back(), position(other_end(walk[walk_position_])));
    for (std::size_t k = walk_position_ + 1; k < walk.size() && needed <= budget_points; ++k) {
        needed += points_needed(position(walk[k]), position(other_end(walk[k])));
    }
    if (needed > budget_points) {
        throw too_many_points(needed);
    }
}

// About how many points the walk places from a to b: the distance over the largest size sampled
// at the ends and the middle. Zero when a sample is not a positive finite size.
double LineRemesher::points_needed(const Point<3>& a, const Point<3>& b) const {
    double largest = 0.0;
    for (const Point<3>& sample : {a, b, (a + b) / 2.0}) {
        const double size = data.metric.target_length(sample);
        if (!(size > 0.0) || !std::isfinite(size)) {
            return 0.0;
        }
        largest = std::max(largest, size);
    }
    return point_point_distance<3>(a, b) / largest;
}

CorvaneException LineRemesher::too_many_points(double nb_points) {
    refused_ = true;
    return CorvaneException{"[LineRemesher] Line " + input_line.id().string() +
                            ": the size field asks for more points than the memory can hold: at "
                            "least " +
                            round_trip_string(std::ceil(nb_points)) +
                            " points against a budget of " + std::to_string(budget_.bytes()) +
                            " bytes"};
}

void LineRemesher::remesh_uniformly() {
    if (points.size() >= min_points) {
        return;
    }
    clear();
    double length = 0.;
    for (index_t e = 0; e < background_mesh.nb_edges(); ++e) {
        length += background_mesh.edge_length(e);
    }
    const double spacing = length / (min_points - 1);
    if (spacing == 0.) {
        throw CorvaneException{"[LineRemesher] Found a Line of null length"};
    }
    // The edges in walking order, each with the end it is entered from.
    const std::vector<EdgeVertex> walk = walk_from_start();
    double walk_length = 0.;
    for (const EdgeVertex& entered : walk) {
        walk_length += background_mesh.edge_length(entered.edge_id);
    }
    if (walk_length == 0.) {
        throw CorvaneException{"[LineRemesher] Found a Line of null length"};
    }
    // Inner points at even steps of the walked length, so that none falls on the end point
    // and several may share one edge.
    const index_t nb_inner = min_points - 2;
    const double step = walk_length / (min_points - 1);
    add_point(position(start), start);
    index_t placed = 0;
    double walked = 0.;
    for (const EdgeVertex& entered : walk) {
        const double edge_length = background_mesh.edge_length(entered.edge_id);
        const Point<3>& a = position(entered);
        const Point<3>& b = position(other_end(entered));
        const bool last_edge = &entered == &walk.back();
        while (placed < nb_inner) {
            const double target = (placed + 1) * step;
            if (!last_edge && target > walked + edge_length) {
                break;
            }
            const double c = std::min(1., (target - walked) / edge_length);
            add_point(a * (1. - c) + b * c, entered);
            ++placed;
        }
        walked += edge_length;
    }
    add_point(position(end), other_end(end));
}

UniqueVertexEntries LineRemesher::unique_vertex_entries() const {
    const EdgedCurve<3>& mesh = output_line.mesh();
    const UniqueVertexEntry prototype{MeshComponentVertex{output_line.component_id(), 0},
                                      NO_UNIQUE_VERTEX};
    const index_t nb_vertices = mesh.nb_vertices();
    UniqueVertexEntries entries(nb_vertices, prototype);
    for (index_t v = 0; v < nb_vertices; ++v) {
        entries[v].first.vertex = v;
    }
    entries.at(0).second = end_unique_vertex(start);
    entries.at(nb_vertices - 1).second = end_unique_vertex(end);
    return entries;
}

index_t LineRemesher::end_unique_vertex(const EdgeVertex& edge_end) const {
    const BRep& background = data.background;
    const index_t vertex = background_mesh.edge_vertex(edge_end);
    const index_t unique_vertex =
        background.unique_vertex(MeshComponentVertex{line_component(background_line), vertex});
    // An unbound end lies on no corner.
    if (unique_vertex == NO_ID) {
        return NO_UNIQUE_VERTEX;
    }
    const std::vector<MeshComponentVertex> corners =
        background.mesh_component_vertices(unique_vertex, Corner<3>::component_type_static());
    if (corners.empty()) {
        return NO_UNIQUE_VERTEX;
    }
    const Corner<3>& background_corner = background.corner(corners.front().component.id);
    const uuid& input_id = data.background_mapping.at(Corner<3>::component_type_static())
                               .copy_to_source.at(background_corner.id());
    const Corner<3>& input_corner = data.input.corner(input_id);
    const uuid& output_id = data.output_mapping.at(Corner<3>::component_type_static())
                                .source_to_copy.at(input_corner.id());
    return data.output.unique_vertex(
        MeshComponentVertex{ComponentDescriptor{Corner<3>::component_type_static(), output_id}, 0});
}

}  // namespace detail
}  // namespace zelvar
