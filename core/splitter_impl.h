#pragma once

// Definitions of the splitter's templates; included by the translation unit that instantiates
// them and by tests that instantiate them on their own modifiers.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include <absl/container/fixed_array.h>
#include <absl/container/node_hash_map.h>
#include <absl/strings/str_cat.h>

#include <zelvar/async/async.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/basic/round_trip_string.h>
#include <zelvar/core/splitter.h>
#include <zelvar/geometry/distance.h>

namespace zelvar {
namespace detail {

namespace splitter_internal {

// The plain midpoint, unless the sum overflows (coordinates beyond half the largest double):
// then the sum of the halves, which would round differently among subnormal numbers.
template <index_t dim>
Point<dim> midpoint(const Point<dim>& a, const Point<dim>& b) {
    const Point<dim> middle = (a + b) / 2.0;
    if (middle.is_finite() || !a.is_finite() || !b.is_finite()) {
        return middle;
    }
    return a / 2.0 + b / 2.0;
}

// Likewise for the centroid.
template <index_t dim>
Point<dim> centroid(const Point<dim>& a, const Point<dim>& b, const Point<dim>& c) {
    const Point<dim> centre = (a + b + c) / 3.0;
    if (centre.is_finite() || !a.is_finite() || !b.is_finite() || !c.is_finite()) {
        return centre;
    }
    return a / 3.0 + b / 3.0 + c / 3.0;
}

}  // namespace splitter_internal

template <typename Model, typename Modifier, index_t dim>
Splitter<Model, Modifier, dim>::TriangleToSplit::TriangleToSplit(
    const uuid& surface, const TriangulatedSurface<dim>& mesh, index_t polygon)
    : surface_id(surface) {
    const auto triangle = mesh.triangle(polygon);
    const auto& v = triangle.vertices();
    local_index_t longest = 0;
    for (local_index_t e = 0; e < 3; ++e) {
        // A strict test: ties keep the lowest edge, and a distance that is not a number never
        // wins.
        const double distance = point_point_distance(v[e].get(), v[(e + 1) % 3].get());
        if (distance > length) {
            edge = PolygonEdge{polygon, e};
            length = distance;
            longest = e;
        }
    }
    if (length > 0.0) {
        split_point = splitter_internal::midpoint(v[longest].get(), v[(longest + 1) % 3].get());
    } else {
        split_point = v[0].get();
    }
}

template <typename Model, typename Modifier, index_t dim>
Splitter<Model, Modifier, dim>::Splitter(Model& model_to_split, const Metric<dim>& size_field)
    : model(model_to_split), modifier(model_to_split), metric(size_field) {}

template <typename Model, typename Modifier, index_t dim>
Splitter<Model, Modifier, dim>::~Splitter() = default;

template <typename Model, typename Modifier, index_t dim>
void Splitter<Model, Modifier, dim>::split() {
    split_surface();
    modifier.clean_edges_lines();
    modifier.clean_triangles_surfaces();
}

// A record queued under a wanted length of zero or below would let the halving go on for ever,
// or, without an edge of positive length, hand the modifier an edge that names nothing.
template <typename Model, typename Modifier, index_t dim>
void Splitter<Model, Modifier, dim>::check_target_length(const TriangleToSplit& triangle,
                                                         double target) const {
    if (target <= 0.0 && triangle.length > 2.0 * target) {
        throw CorvaneException{absl::StrCat("[Splitter] Target length must be positive, got ",
                                            round_trip_string(target), " at ",
                                            triangle.split_point.string())};
    }
}

namespace splitter_internal {

// The fewest bytes that one more triangle of a refined model takes: its share of the points,
// corners, adjacency, unique vertices and their attributes. Measured over refinements of the
// sample models, about halved, so that the estimate below stays on the low side.
inline constexpr double BYTES_PER_TRIANGLE = 64.0;

// How many triangles refining the triangle (a, b, c) leaves at least, where the wanted length is
// at most `target` over it: each ends with its longest edge within twice the wanted length, so it
// covers at most sqrt(3) target^2, and the longest edge ends cut into pieces of at most 2 target.
// Measured in wanted lengths, so that no square overflows or underflows unless the count itself
// does. Zero where the wanted length is not a number (no refinement is then bounded from below).
template <index_t dim>
double triangles_needed(const Point<dim>& a, const Point<dim>& b, const Point<dim>& c,
                        double longest_edge, double target) {
    if (!(target > 0.0)) {
        return 0.0;
    }
    // Divided one by one: the reciprocal of a subnormal target overflows.
    Point<dim> u;
    Point<dim> v;
    for (local_index_t i = 0; i < dim; ++i) {
        u.set_value(i, (b.value(i) - a.value(i)) / target);
        v.set_value(i, (c.value(i) - a.value(i)) / target);
    }
    double twice_area = 0.0;
    if constexpr (dim == 2) {
        twice_area = std::fabs(u.value(0) * v.value(1) - u.value(1) * v.value(0));
    } else {
        twice_area = length(cross(u, v));
    }
    return std::max(twice_area / (2.0 * std::sqrt(3.0)), longest_edge / target / 2.0);
}

}  // namespace splitter_internal

template <typename Model, typename Modifier, index_t dim>
void Splitter<Model, Modifier, dim>::add_to_queue(TriangleToSplit triangle) {
    const double target = metric.target_length(triangle.split_point);
    check_target_length(triangle, target);
    if (triangle.length > 2.0 * target) {
        push_to_queue(std::move(triangle));
    }
}

template <typename Model, typename Modifier, index_t dim>
std::vector<typename Splitter<Model, Modifier, dim>::TriangleToSplit>
Splitter<Model, Modifier, dim>::collect_triangles_to_split(const Surface<dim>& surface,
                                                           double& triangles_asked) const {
    const auto& mesh = surface.template mesh<TriangulatedSurface<dim>>();
    const auto& id = surface.id();
    std::vector<TriangleToSplit> result;
    // Summed here and written once: the entries of all surfaces share cache lines.
    double asked = 0.0;
    for (index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon) {
        const auto& candidate = result.emplace_back(id, mesh, polygon);
        const double target = metric.target_length(candidate.split_point);
        check_target_length(candidate, target);
        // Kept also when the wanted length is not a number.
        if (candidate.length <= 2.0 * target) {
            result.pop_back();
            continue;
        }
        const auto triangle = mesh.triangle(polygon);
        const auto& v = triangle.vertices();
        // Its edges cannot be halved towards the wanted length.
        for (const auto& point : v) {
            if (!point.get().is_finite()) {
                throw CorvaneException{
                    absl::StrCat("[Splitter] Surface ", id.string(), " has a non-finite point (",
                                 point.get().string(), ") in triangle ", polygon)};
            }
        }
        asked += splitter_internal::triangles_needed(v[0].get(), v[1].get(), v[2].get(),
                                                     candidate.length, target);
    }
    triangles_asked += asked;
    return result;
}

namespace splitter_internal {

template <typename Tasks>
void wait_for_spawned(const Tasks& tasks) {
    for (const auto& task : tasks) {
        if (task.valid()) {
            task.wait();
        }
    }
}

}  // namespace splitter_internal

template <typename Model, typename Modifier, index_t dim>
void Splitter<Model, Modifier, dim>::initialize_queue() {
    using SurfaceTask = async::task<std::vector<TriangleToSplit>>;
    const index_t nb_surfaces = model.nb_surfaces();
    absl::FixedArray<SurfaceTask, 32> tasks(nb_surfaces);
    // Each surface task writes its own entry.
    absl::FixedArray<double, 32> triangles_asked(nb_surfaces, 0.0);
    auto& pool = async::default_threadpool_scheduler();
    async::task<std::vector<SurfaceTask>> all_surfaces;
    try {
        index_t next = 0;
        for (const auto& surface : model.surfaces()) {
            double& asked = triangles_asked[next];
            tasks[next++] = async::spawn(pool, [this, &surface, &asked] {
                return collect_triangles_to_split(surface, asked);
            });
        }
        all_surfaces = async::when_all(tasks.begin(), tasks.end());
    } catch (...) {
        // The tasks already spawned read this splitter, its model and this frame: let them end
        // before the failure leaves.
        splitter_internal::wait_for_spawned(tasks);
        throw;
    }
    try {
        // Surface by surface in the model's order; the first failed surface ends the merge and
        // its failure leaves here.
        all_surfaces
            .then(pool,
                  [this](async::task<std::vector<SurfaceTask>> all) {
                      auto finished = all.get();
                      for (auto& task : finished) {
                          for (auto& triangle : task.get()) {
                              push_to_queue(std::move(triangle));
                          }
                      }
                  })
            .get();
    } catch (...) {
        // Only when the continuation could not be attached is the join still pending.
        if (all_surfaces.valid()) {
            all_surfaces.wait();
        }
        throw;
    }
    check_memory_demand(std::accumulate(triangles_asked.begin(), triangles_asked.end(), 0.0));
}

namespace splitter_internal {

// The surfaces met so far and their triangles: records come mostly from one surface at a time,
// or take turns among a few, so this spares a lookup per split and a cast per triangle, and
// lets the records ahead be prefetched whatever their surface. The model's surfaces do not
// change while it splits.
template <typename Model, index_t dim>
class SurfaceCache {
public:
    explicit SurfaceCache(const Model& model) : model_(model) {}

    const Surface<dim>& surface(const uuid& id) { return *find(id).surface; }

    // Throws std::bad_cast when the surface's mesh is not triangulated.
    const TriangulatedSurface<dim>& mesh(const uuid& id) {
        Entry& entry = find(id);
        if (entry.mesh == nullptr) {
            entry.mesh = &entry.surface->template mesh<TriangulatedSurface<dim>>();
        }
        return *entry.mesh;
    }

    // The mesh of a surface already met whose mesh was taken, without a lookup in the model;
    // null otherwise.
    const TriangulatedSurface<dim>* cached(const uuid& id) const {
        if (last_ != nullptr && id == last_id_) {
            return last_->mesh;
        }
        const auto found = entries_.find(id);
        return found != entries_.end() ? found->second.mesh : nullptr;
    }

private:
    struct Entry {
        const Surface<dim>* surface{nullptr};
        const TriangulatedSurface<dim>* mesh{nullptr};
    };

    Entry& find(const uuid& id) {
        if (last_ != nullptr && id == last_id_) {
            return *last_;
        }
        auto found = entries_.find(id);
        if (found == entries_.end()) {
            const Surface<dim>& surface = model_.surface(id);
            found = entries_.try_emplace(id, Entry{&surface, nullptr}).first;
        }
        last_id_ = id;
        last_ = &found->second;
        return *last_;
    }

    const Model& model_;
    // Entries keep their address as the map grows.
    absl::node_hash_map<uuid, Entry> entries_;
    uuid last_id_;
    Entry* last_{nullptr};
};

template <typename Address>
void prefetch(const Address& address) {
    __builtin_prefetch(&address);
}

// The splitting loop jumps around meshes far larger than the caches. While one split runs, the
// memory of the next ones is requested: the triangles of the records that may come two pops
// ahead, and for the record that comes next (whose triangle was requested one split ago) its
// points and its neighbours.
template <typename Model, typename Record, typename Queue, index_t dim>
void prefetch_next(const SurfaceCache<Model, dim>& surfaces, const Queue& queue) {
    for (std::size_t k = 1; k < 3 && k < queue.size(); ++k) {
        const Record& ahead = queue[k];
        const TriangulatedSurface<dim>* mesh = surfaces.cached(ahead.surface_id);
        if (mesh != nullptr && ahead.edge.polygon_id < mesh->nb_polygons()) {
            prefetch(mesh->triangle_vertices(ahead.edge.polygon_id));
        }
    }
    // A record whose triangle is already retired is a stale one: its split reads nothing more.
    const auto triangle_of = [&surfaces](const Record& record) -> const TriangulatedSurface<dim>* {
        const TriangulatedSurface<dim>* mesh = surfaces.cached(record.surface_id);
        return mesh != nullptr && record.edge.polygon_id < mesh->nb_polygons() &&
                       !mesh->is_polygon_retired(record.edge.polygon_id)
                   ? mesh
                   : nullptr;
    };
    if (queue.empty()) {
        return;
    }
    const Record& next = queue.front();
    if (const auto* mesh = triangle_of(next)) {
        for (const index_t vertex : mesh->triangle_vertices(next.edge.polygon_id)) {
            prefetch(mesh->point(vertex));
        }
        // The triangle across the edge, and those beyond the other two edges, whose links
        // the split rewrites.
        for (local_index_t e = 0; e < 3; ++e) {
            const index_t across = mesh->polygon_adjacent({next.edge.polygon_id, e});
            if (across != NO_ID) {
                prefetch(mesh->triangle_vertices(across));
            }
        }
    }
}

}  // namespace splitter_internal

// A size field that asks for far more triangles than the memory can hold would otherwise split
// until the system runs out of it. The estimate from the midpoints, where the size field may
// happen to be at its smallest, only says whether to look closer: then the largest wanted length
// over each queued triangle (at its corners, edge midpoints and centre) bounds its refinement
// from below, and only that bound refuses, so a refinement that fits is never refused.
template <typename Model, typename Modifier, index_t dim>
void Splitter<Model, Modifier, dim>::check_memory_demand(double triangles_asked) const {
    using splitter_internal::BYTES_PER_TRIANGLE;
    const std::size_t budget = large_block_budget();
    const auto fits = [budget](double triangles) {
        return triangles * BYTES_PER_TRIANGLE <= static_cast<double>(budget);
    };
    if (fits(triangles_asked)) {
        return;
    }
    splitter_internal::SurfaceCache<Model, dim> surfaces{model};
    double needed = 0.0;
    for (const TriangleToSplit& record : queue) {
        const TriangulatedSurface<dim>& mesh = surfaces.mesh(record.surface_id);
        const index_t polygon = record.edge.polygon_id;
        if (record.length <= 0.0 || polygon >= mesh.nb_polygons() ||
            mesh.is_polygon_retired(polygon)) {
            continue;
        }
        const auto triangle = mesh.triangle(polygon);
        const auto& v = triangle.vertices();
        const Point<dim>& a = v[0].get();
        const Point<dim>& b = v[1].get();
        const Point<dim>& c = v[2].get();
        double largest = 0.0;
        using splitter_internal::midpoint;
        for (const Point<dim>& sample : {a, b, c, midpoint(a, b), midpoint(b, c), midpoint(c, a),
                                         splitter_internal::centroid(a, b, c)}) {
            const double target = metric.target_length(sample);
            // Not a number somewhere: nothing bounds this triangle's refinement.
            largest = std::isnan(target) ? std::numeric_limits<double>::infinity()
                                         : std::max(largest, target);
        }
        needed += splitter_internal::triangles_needed(a, b, c, record.length, largest);
        if (!fits(needed)) {
            throw CorvaneException{absl::StrCat(
                "[Splitter] The size field asks for more triangles than the memory can hold: at "
                "least ",
                round_trip_string(std::ceil(needed)), " triangles against a budget of ", budget,
                " bytes")};
        }
    }
}

template <typename Model, typename Modifier, index_t dim>
void Splitter<Model, Modifier, dim>::split_surface() {
    initialize_queue();
    splitter_internal::SurfaceCache<Model, dim> surfaces{model};
    while (!queue.empty()) {
        const TriangleToSplit top = pop_from_queue();
        splitter_internal::prefetch_next<Model, TriangleToSplit>(surfaces, queue);
        const auto& surface = surfaces.surface(top.surface_id);
        const auto info = modifier.split_edge(surface, top.edge, top.split_point);
        // In the modifier's order: hash order would follow the identifiers, new in every copy,
        // and decide which of equally long records is queued first.
        for (const uuid& surface_id : info.surface_order) {
            const auto& mesh = surfaces.mesh(surface_id);
            // Most splits touch one surface: its records need no lookup.
            const auto& records = info.surfaces.size() == 1 ? info.surfaces.begin()->second
                                                            : info.surfaces.at(surface_id);
            for (const auto& record : records) {
                for (const auto* side : {&record.first, &record.second}) {
                    for (const auto& [polygon, replaced] : side->polygons) {
                        if (polygon != replaced) {
                            add_to_queue(TriangleToSplit{surface_id, mesh, polygon});
                        }
                    }
                }
            }
        }
    }
}

template <typename Model, typename Modifier, index_t dim>
void Splitter<Model, Modifier, dim>::push_to_queue(TriangleToSplit triangle) {
    queue.push_back(std::move(triangle));
    std::size_t hole = queue.size() - 1;
    TriangleToSplit moving = std::move(queue[hole]);
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!(moving.length > queue[parent].length)) {
            break;
        }
        queue[hole] = std::move(queue[parent]);
        hole = parent;
    }
    queue[hole] = std::move(moving);
}

// The usual binary-heap pop: the hole left by the top sinks along the larger child (the right
// one on a tie) to the bottom, and the last record is placed there and sifted up.
template <typename Model, typename Modifier, index_t dim>
typename Splitter<Model, Modifier, dim>::TriangleToSplit
Splitter<Model, Modifier, dim>::pop_from_queue() {
    TriangleToSplit top = std::move(queue.front());
    if (queue.size() == 1) {
        queue.pop_back();
        return top;
    }
    TriangleToSplit last = std::move(queue.back());
    queue.pop_back();
    const std::size_t m = queue.size();
    const std::size_t half = (m - 1) / 2;
    std::size_t hole = 0;
    while (hole < half) {
        std::size_t child = 2 * hole + 2;
        if (queue[child - 1].length > queue[child].length) {
            --child;
        }
        queue[hole] = std::move(queue[child]);
        hole = child;
    }
    if (m % 2 == 0 && hole == (m - 1) / 2) {
        queue[hole] = std::move(queue[m - 1]);
        hole = m - 1;
    }
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!(last.length > queue[parent].length)) {
            break;
        }
        queue[hole] = std::move(queue[parent]);
        hole = parent;
    }
    queue[hole] = std::move(last);
    return top;
}

}  // namespace detail
}  // namespace zelvar
