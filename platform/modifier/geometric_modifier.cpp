/*
 * Carries out geometric edits on a model, a BRep in three dimensions or a Section in two, in terms
 * of its unique vertices: splitting a surface edge at a point, collapsing a line edge onto a
 * point, moving a unique vertex, and cleaning the meshes edited. Impl caches one entry per
 * component touched, holding its mesh, its mesh builder and views of its unique-vertex links. An
 * edit first gathers in scratch vectors every mesh edge, in every surface and line, that joins the
 * two unique vertices involved, checks the whole gathering, and only then edits the meshes and
 * rebinds unique vertices through the model builder. Edited components are flagged needs_clean,
 * and a later clean compacts their meshes and renumbers their links.
 */
#include <zelvar/modifier/geometric_modifier.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/geometry/distance.h>
#include <zelvar/mesh/triangulated_surface_builder.h>

#include "modifier_components.h"

namespace zelvar {
namespace detail {
namespace {

// The message of an edit's refusal.
std::string refusal(absl::string_view operation, absl::string_view message) {
    // For operation "split_edge" and message "Edge 5 is out of range" it gives
    // "[GeometricModifier::split_edge] Edge 5 is out of range".
    return absl::StrCat("[GeometricModifier::", operation, "] ", message);
}

// Split and move refusals throw through here; collapse refusals are returned as messages by the
// planning code and thrown only by collapse_edge.
[[noreturn]] void fail(absl::string_view operation, absl::string_view message) {
    throw CorvaneException{refusal(operation, message)};
}

// A split point must lie on the edge (off it by at most this much of the edge's length) and
// strictly between its ends (its parameter at least this far from 0 and 1).
constexpr double OFF_EDGE_TOLERANCE = 1e-8;
constexpr double END_TOLERANCE = 1e-9;

// Projects the point on the edge: its parameter t is the dot of offset and direction over the
// squared length, and its distance off the line is measured from start + t·direction. For start
// (0,0,0), end (2,0,0) and point (1, 1e-9, 0), t is 0.5 and the squared distance 1e-18 is within
// 1e-16 × 4, so the point is inside; a point at t = 1e-10 is refused as too near an end.
template <index_t dim>
bool is_strictly_inside(const Point<dim>& start, const Point<dim>& end, const Point<dim>& point) {
    Point<dim> direction = end - start;
    Point<dim> offset = point - start;
    double squared_length = dot(direction, direction);
    // A NaN coordinate in either end gives a NaN length, and the point is refused.
    if (std::isnan(squared_length)) {
        return false;
    }
    // Outside the normal range the squares overflow or lose digits: the same test on both vectors
    // scaled by a power of two (exact), which leaves every ratio below as it is.
    if (!(squared_length >= std::numeric_limits<double>::min()) ||
        squared_length > std::numeric_limits<double>::max()) {
        double largest = 0.0;
        for (index_t i = 0; i < dim; ++i) {
            largest = std::max(largest, std::fabs(direction.value(i)));
        }
        // A zero-length edge, or one with an infinite coordinate, has no usable direction.
        if (!(largest > 0.0) || !std::isfinite(largest)) {
            return false;
        }
        // ilogb gives the exponent e with largest / 2^e in [1, 2), so after scaling the largest
        // component lies in [1, 2) and its square neither overflows nor falls below the normal
        // range.
        const int exponent = std::ilogb(largest);
        for (index_t i = 0; i < dim; ++i) {
            direction.set_value(i, std::scalbn(direction.value(i), -exponent));
            offset.set_value(i, std::scalbn(offset.value(i), -exponent));
        }
        squared_length = dot(direction, direction);
    }
    // t is the projection's fraction of the edge: 0 at start, 1 at end, 0.5 at its middle.
    const double parameter = dot(offset, direction) / squared_length;
    // Written so that a NaN fails.
    if (!(parameter > END_TOLERANCE && parameter < 1.0 - END_TOLERANCE)) {
        return false;
    }
    // off_edge is the part of offset perpendicular to the edge; comparing its square to the
    // tolerance times the squared length makes the test scale with the edge.
    const Point<dim> off_edge = offset - direction * parameter;
    return dot(off_edge, off_edge) <= OFF_EDGE_TOLERANCE * OFF_EDGE_TOLERANCE * squared_length;
}

// Local indices wrap around the polygon: with count 3, next of 2 is 0 and previous of 0 is 2.
local_index_t next_local(local_index_t k, local_index_t count) {
    return k + 1 == count ? 0 : static_cast<local_index_t>(k + 1);
}

local_index_t previous_local(local_index_t k, local_index_t count) {
    return k == 0 ? static_cast<local_index_t>(count - 1) : static_cast<local_index_t>(k - 1);
}

// The edge of the polygon across (polygon, edge), which runs from `end` back to `start` (the
// edge's own ends); a default PolygonEdge (NO_ID polygon) on a border or when the adjacency
// disagrees. `triangles` is the mesh again when it is triangulated, for direct vertex access.
template <index_t dim>
PolygonEdge opposite_polygon_edge(const SurfaceMesh<dim>& mesh,
                                  const TriangulatedSurface<dim>* triangles,
                                  const PolygonEdge& polygon_edge, index_t start, index_t end) {
    // A neighbour only counts when it runs the shared edge the other way, as consistently oriented
    // polygons do; a neighbour listing the edge in the same direction yields no edge at all.
    const index_t across = triangles != nullptr ? triangles->polygon_adjacent(polygon_edge)
                                                : mesh.polygon_adjacent(polygon_edge);
    if (across == NO_ID) {
        return {};
    }
    // On a triangulated mesh the three corners come from one call instead of one query per corner.
    if (triangles != nullptr) {
        const std::array<index_t, 3>& vertices = triangles->triangle_vertices(across);
        for (local_index_t e = 0; e < 3; ++e) {
            if (vertices[e] == end && vertices[next_local(e, 3)] == start) {
                return {across, e};
            }
        }
        return {};
    }
    const local_index_t count = mesh.nb_polygon_vertices(across);
    for (local_index_t e = 0; e < count; ++e) {
        if (mesh.polygon_vertex({across, e}) == end &&
            mesh.polygon_vertex({across, next_local(e, count)}) == start) {
            return {across, e};
        }
    }
    return {};
}

// Adjacency is set on both polygons, so each side sees the other.
template <index_t dim>
void link_edges(SurfaceMeshBuilder<dim>& builder, const PolygonEdge& a, const PolygonEdge& b) {
    builder.set_polygon_adjacent(a, b.polygon_id);
    builder.set_polygon_adjacent(b, a.polygon_id);
}

// One side of a surface edge being split: the polygon there, read before any change, and the
// polygons that replace it. For a side edge running s -> t, a triangle (s, t, o) becomes
// (s, m, o) and (m, t, o); another polygon gets m between s and t, its list starting at s.
struct SplitSide {
    index_t polygon{NO_ID};
    local_index_t edge{NO_LID};
    // The old polygon's vertex count; 3 selects the two-triangle split.
    local_index_t count{0};
    absl::InlinedVector<index_t, 4> vertices;
    // Per local edge of the old polygon, the matching edge of its neighbour (none on a border).
    absl::InlinedVector<PolygonEdge, 4> neighbours;
    // Ids of the polygons made by create: both for a triangle, only first_new otherwise.
    index_t first_new{NO_ID};
    index_t second_new{NO_ID};

    bool present() const { return polygon != NO_ID; }
    bool is_triangle() const { return count == 3; }
    // The new edge s -> m, then m -> t.
    PolygonEdge first_half() const { return {first_new, 0}; }
    // In the grown polygon the list runs s, m, t, so m -> t is its edge 1; for a triangle it is
    // edge 0 of the second new triangle.
    PolygonEdge second_half() const {
        return is_triangle() ? PolygonEdge{second_new, 0} : PolygonEdge{first_new, 1};
    }
    // The new edge standing for another edge of the old polygon.
    PolygonEdge replacement(local_index_t old_edge) const {
        // rank counts old edges from the split edge. In a quad split on edge 2 the new polygon is
        // (v2, m, v3, v0, v1), and old edge 0 (v0 -> v1) has rank 2 and becomes local edge 3. In a
        // triangle, rank 1 (t -> o) lies in the second new triangle and rank 2 (o -> s) in the
        // first.
        const auto rank = static_cast<local_index_t>((old_edge + count - edge) % count);
        if (is_triangle()) {
            return rank == 1 ? PolygonEdge{second_new, 1} : PolygonEdge{first_new, 2};
        }
        return {first_new, static_cast<local_index_t>(rank + 1)};
    }

    // Must run before the mesh changes: it snapshots the old polygon's vertices and the neighbour
    // edge across each of its edges, which create and link_outer_edges use after the polygon is
    // retired.
    template <index_t dim>
    void read(const SurfaceMesh<dim>& mesh, const TriangulatedSurface<dim>* triangles,
              const PolygonEdge& side_edge) {
        polygon = side_edge.polygon_id;
        if (polygon == NO_ID) {
            return;
        }
        edge = side_edge.edge_id;
        if (triangles != nullptr) {
            count = 3;
            const std::array<index_t, 3>& corners = triangles->triangle_vertices(polygon);
            vertices.assign(corners.begin(), corners.end());
        } else {
            count = mesh.nb_polygon_vertices(polygon);
            for (local_index_t k = 0; k < count; ++k) {
                vertices.push_back(mesh.polygon_vertex({polygon, k}));
            }
        }
        for (local_index_t k = 0; k < count; ++k) {
            neighbours.push_back(opposite_polygon_edge(mesh, triangles, {polygon, k}, vertices[k],
                                                       vertices[next_local(k, count)]));
        }
    }

    template <index_t dim>
    void create(SurfaceMeshBuilder<dim>& builder, index_t middle) {
        const index_t start = vertices[edge];
        const index_t end = vertices[next_local(edge, count)];
        // The two triangles share the inner edge m -> o (edge 1 of the first) and o -> m (edge 2
        // of the second), linked here as it touches no other polygon.
        if (is_triangle()) {
            const index_t apex = vertices[previous_local(edge, count)];
            const std::array<index_t, 3> first{start, middle, apex};
            const std::array<index_t, 3> second{middle, end, apex};
            first_new = builder.create_polygon(first);
            second_new = builder.create_polygon(second);
            link_edges(builder, PolygonEdge{first_new, 1}, PolygonEdge{second_new, 2});
            return;
        }
        // The other vertices follow from t onward, wrapping around, so the old edge's ends keep
        // the new vertex between them.
        absl::InlinedVector<index_t, 8> polygon_vertices{start, middle};
        for (local_index_t rank = 1; rank < count; ++rank) {
            polygon_vertices.push_back(vertices[(edge + rank) % count]);
        }
        first_new = builder.create_polygon(polygon_vertices);
    }

    // Records the old edge and pairs each new polygon with the old polygon it came from; an absent
    // side keeps a default edge and no polygons.
    void record(SplitPolygonEdgeSide& side) const {
        side.edge = present() ? PolygonEdge{polygon, edge} : PolygonEdge{};
        if (!present()) {
            return;
        }
        side.polygons.emplace_back(first_new, polygon);
        if (is_triangle()) {
            side.polygons.emplace_back(second_new, polygon);
        }
    }
};

// Gives the outer edges of a split side their neighbours. A neighbour that is the other side's
// polygon (two polygons sharing two edges) is replaced on both ends.
template <index_t dim>
void link_outer_edges(SurfaceMeshBuilder<dim>& builder, const SplitSide& side,
                      const SplitSide& other) {
    for (local_index_t e = 0; e < side.count; ++e) {
        const PolygonEdge& neighbour = side.neighbours[e];
        // Border edges, edges adjacent to their own polygon, and the split edge itself, which the
        // halves take care of, are skipped.
        if (e == side.edge || neighbour.polygon_id == NO_ID ||
            neighbour.polygon_id == side.polygon) {
            continue;
        }
        // When the neighbour is the other side's polygon, its edges are new too, so replacement is
        // linked to replacement; the same pair is reached again from the other side and linked
        // with the same values.
        if (neighbour.polygon_id == other.polygon) {
            if (neighbour.edge_id != other.edge) {
                link_edges(builder, side.replacement(e), other.replacement(neighbour.edge_id));
            }
            continue;
        }
        link_edges(builder, side.replacement(e), neighbour);
    }
}

// What a collapse may not do to the surface polygons around the merged vertex. A polygon is flat
// when its area is at most FLAT_RATIO times its longest edge squared: free of scale, and far above
// the rounding of that area for any polygon whose edges are not below 1e-5 times its distance to
// the origin. A polygon is turned over when its normal turns by 90 degrees or more (in two
// dimensions: its orientation flips). Two polygons sharing an edge are folded onto each other when
// their normals are more than 150 degrees apart. A polygon flat before the collapse is not judged,
// nor a pair already folded.
constexpr double FLAT_RATIO = 1e-10;
// FOLD_COSINE is cos 150°, the limit named above.
constexpr double FOLD_COSINE = -0.8660254037844386;

template <index_t dim>
Point<3> lifted(const Point<dim>& point) {
    Point<3> result;
    for (index_t i = 0; i < dim; ++i) {
        result.set_value(static_cast<local_index_t>(i), point.value(static_cast<local_index_t>(i)));
    }
    return result;
}

// A polygon's area vector (twice its area, along its normal; along z in two dimensions) and
// whether it is flat.
struct PolygonShape {
    Point<3> normal;
    bool flat{true};
};

// Sums a fan of triangles from corner 0: for a planar polygon the sum is twice its area along its
// normal. `longest` holds the squared length of the longest side. For the triangle (0,0), (1,0),
// (0,1) the normal is (0,0,1), of length 1 against 1e-10 × 2, so the triangle is not flat; it
// would need an area vector shorter than 2e-10 to be.
PolygonShape polygon_shape(absl::Span<const Point<3>> corners) {
    PolygonShape shape;
    double longest = 0.0;
    const std::size_t count = corners.size();
    for (std::size_t k = 0; k < count; ++k) {
        const Point<3> side = corners[(k + 1) % count] - corners[k];
        longest = std::max(longest, dot(side, side));
        if (k > 0 && k + 1 < count) {
            shape.normal += cross(corners[k] - corners[0], corners[k + 1] - corners[0]);
        }
    }
    // Written so that a NaN counts as flat.
    shape.flat = !(length(shape.normal) > FLAT_RATIO * longest);
    return shape;
}

// A zero normal would give NaN; callers compare only shapes already found not flat.
double normal_cosine(const PolygonShape& a, const PolygonShape& b) {
    return dot(a.normal, b.normal) / (length(a.normal) * length(b.normal));
}

// HasVertexMap is true only for BRepSplitPolygonEdgeInfo, so split_edge fills `vertices` only for
// that info type, and its `if constexpr` branch is discarded for any other.
template <typename Info>
struct HasVertexMap : std::false_type {};
template <>
struct HasVertexMap<BRepSplitPolygonEdgeInfo> : std::true_type {};

template <typename Records>
bool contains(const Records& values, index_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

template <typename Model, index_t dim>
class GeometricModifier<Model, dim>::Impl {
public:
    using Builder = typename GeometricModifierTypes<Model>::Builder;
    struct SurfaceEntry : EditedComponent<Surface<dim>, SurfaceMesh<dim>, SurfaceMeshBuilder<dim>> {
        // The mesh and its builder again when it is triangulated.
        const TriangulatedSurface<dim>* triangles{nullptr};
        TriangulatedSurfaceBuilder<dim>* triangle_builder{nullptr};
    };
    using LineEntry = EditedComponent<Line<dim>, EdgedCurve<dim>, EdgedCurveBuilder<dim>>;
    using CornerEntry = EditedComponent<Corner<dim>, PointSet<dim>, PointSetBuilder<dim>>;

    // One model builder serves every unique-vertex change; component entries are made on first use
    // by the *_entry methods.
    explicit Impl(Model& model) : model_(model), builder_(model) {}

    SplitInfo split_edge(const Surface<dim>& surface, const PolygonEdge& edge,
                         const Point<dim>& point);
    bool can_collapse_edge(const Line<dim>& line, index_t edge, const Point<dim>& point);
    CollapseInfo collapse_edge(const Line<dim>& line, index_t edge, const Point<dim>& point);
    std::optional<CollapseInfo> try_collapse_edge(const Line<dim>& line, index_t edge,
                                                  const Point<dim>& point);
    void move_point(index_t unique_vertex, const Point<dim>& point);
    void clean_lines();
    void clean_surfaces();

private:
    // A mesh edge of a surface joining a vertex of the first unique vertex (v0) to one of the
    // second (v1): the polygon edge going v0 -> v1 and the one going v1 -> v0 (NO_ID polygon on
    // a border).
    struct SurfaceSplit {
        SurfaceEntry* entry;
        index_t v0;
        index_t v1;
        PolygonEdge first;
        PolygonEdge second;
    };
    // A line edge with one end bound to each of the two unique vertices; split_edge cuts it at its
    // end 1.
    struct LineSplit {
        LineEntry* entry;
        index_t edge;
    };
    // A surface edge from a vertex of the removed unique vertex to one of the kept one, and the
    // polygon edges holding it.
    struct SurfaceCollapse {
        SurfaceEntry* entry;
        index_t removed;
        index_t kept;
        // One holder per polygon edge between the two vertices, whichever way it runs;
        // check_surface_collapse refuses more than two.
        absl::InlinedVector<PolygonEdge, 2> holders;
    };
    struct LineCollapse {
        LineEntry* entry;
        index_t removed;
        index_t kept;
        // The line edge joining the two vertices, which the collapse retires.
        index_t edge;
    };

    // An id the model lacks yields nullptr, which does not replace last_surface_.
    SurfaceEntry* surface_entry(const uuid& id) {
        // Successive edits mostly touch one surface.
        if (last_surface_ != nullptr && last_surface_->descriptor.id == id) {
            return last_surface_;
        }
        SurfaceEntry* found =
            surfaces_.find_or_make(id, [this, &id]() -> std::unique_ptr<SurfaceEntry> {
                if (!model_.has_surface(id)) {
                    return nullptr;
                }
                auto entry =
                    make_entry<SurfaceEntry>(model_.surface(id), builder_.surface_mesh_builder(id));
                // dynamic_cast leaves both pointers null when the mesh is not a
                // TriangulatedSurface, which sends the edits down the general polygon code.
                entry->triangles = dynamic_cast<const TriangulatedSurface<dim>*>(entry->mesh);
                entry->triangle_builder =
                    dynamic_cast<TriangulatedSurfaceBuilder<dim>*>(entry->builder.get());
                return entry;
            });
        if (found != nullptr) {
            last_surface_ = found;
        }
        return found;
    }
    LineEntry* line_entry(const uuid& id) {
        return lines_.find_or_make(id, [this, &id]() -> std::unique_ptr<LineEntry> {
            if (!model_.has_line(id)) {
                return nullptr;
            }
            return make_entry<LineEntry>(model_.line(id), builder_.line_mesh_builder(id));
        });
    }
    CornerEntry* corner_entry(const uuid& id) {
        return corners_.find_or_make(id, [this, &id]() -> std::unique_ptr<CornerEntry> {
            if (!model_.has_corner(id)) {
                return nullptr;
            }
            return make_entry<CornerEntry>(model_.corner(id), builder_.corner_mesh_builder(id));
        });
    }
    // The entry reads links through the mesh's vertex attributes by name, with NO_ID and false
    // given as defaults.
    template <typename Entry, typename Component, typename MeshBuilder>
    static std::unique_ptr<Entry> make_entry(const Component& component,
                                             std::unique_ptr<MeshBuilder> builder) {
        auto entry = std::make_unique<Entry>();
        entry->component = &component;
        entry->mesh = &component.mesh();
        entry->builder = std::move(builder);
        entry->descriptor = component.component_id();
        const AttributeManager& vertices = component.mesh().vertex_attribute_manager();
        entry->links =
            ModelVertexValues<index_t>{vertices, VertexIdentifier::UNIQUE_VERTEX_ATTRIBUTE, NO_ID};
        entry->shared =
            ModelVertexValues<bool>{vertices, VertexIdentifier::SHARED_VERTEX_ATTRIBUTE, false};
        return entry;
    }

    // A unique vertex bound to a corner is held in place by a collapse: plan_collapse keeps that
    // end.
    bool has_corner(index_t unique_vertex) const {
        return model_.has_mesh_component_vertices(unique_vertex,
                                                  Corner<dim>::component_type_static());
    }

    void set_component_point(const MeshComponentVertex& vertex, const Point<dim>& point);

    SurfaceSplit& surface_split(SurfaceEntry& entry, index_t v0, index_t v1);
    void find_surface_splits(SurfaceEntry& entry, index_t vertex, index_t other_unique);
    void find_line_splits(LineEntry& entry, index_t vertex, index_t other_unique);
    void check_surface_splits() const;
    void split_surface_edge(const SurfaceSplit& split, index_t middle,
                            SplitSurfaceEdgeRecord& record);

    // Each returns the message of a refusal, empty when the collapse may go on.
    std::string plan_collapse(const Line<dim>& line, index_t edge, const Point<dim>& point,
                              index_t& kept, index_t& removed);
    std::string find_surface_collapse(SurfaceEntry& entry, index_t vertex, index_t kept_unique);
    std::string find_line_collapse(LineEntry& entry, index_t vertex, index_t kept_unique);
    std::string check_surface_collapse(const SurfaceCollapse& collapse) const;
    std::string check_surface_shapes(index_t kept, index_t removed, const Point<dim>& point);
    void find_moved_polygons(SurfaceEntry& entry, index_t vertex, index_t kept, index_t removed,
                             const Point<dim>& point);
    // The shapes of a polygon before and after the collapse.
    std::pair<PolygonShape, PolygonShape> shapes_of(const SurfaceEntry& entry, index_t polygon,
                                                    index_t kept, index_t removed,
                                                    const Point<dim>& point) const;
    bool is_holder(const SurfaceEntry& entry, index_t polygon) const;
    index_t seam_partner(const SurfaceEntry& entry, index_t holder, index_t polygon) const;
    // A polygon that a collapse moves, and its shapes before and after.
    struct MovedPolygon {
        SurfaceEntry* entry;
        index_t polygon;
        PolygonShape before;
        PolygonShape after;
    };
    // Carries out the collapse that plan_collapse has just left in the scratch lists.
    CollapseInfo apply_collapse(const Line<dim>& line, index_t kept, index_t removed,
                                const Point<dim>& point);
    void collapse_surface_edge(const SurfaceCollapse& collapse);
    void collapse_line_edge(const LineCollapse& collapse, CollapsedLineVertices& touched);

    Model& model_;
    Builder builder_;
    ComponentCache<SurfaceEntry> surfaces_;
    SurfaceEntry* last_surface_{nullptr};
    ComponentCache<LineEntry> lines_;
    ComponentCache<CornerEntry> corners_;
    // Scratch lists, kept to save their allocations from one edit to the next.
    std::vector<SurfaceSplit> surface_splits_;
    std::vector<LineSplit> line_splits_;
    std::vector<SurfaceCollapse> surface_collapses_;
    std::vector<LineCollapse> line_collapses_;
    std::vector<MovedPolygon> moved_polygons_;
};

// A component the model lacks, or of another kind, gets no point and raises no error.
template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::set_component_point(const MeshComponentVertex& vertex,
                                                              const Point<dim>& point) {
    const uuid& id = vertex.component.id;
    switch (component_kind(vertex.component.type)) {
        case ComponentKind::surface:
            if (SurfaceEntry* entry = surface_entry(id)) {
                entry->builder->set_point(vertex.vertex, point);
            }
            break;
        case ComponentKind::line:
            if (LineEntry* entry = line_entry(id)) {
                entry->builder->set_point(vertex.vertex, point);
            }
            break;
        case ComponentKind::corner:
            if (CornerEntry* entry = corner_entry(id)) {
                entry->builder->set_point(vertex.vertex, point);
            }
            break;
        case ComponentKind::other:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Split

template <typename Model, index_t dim>
typename GeometricModifier<Model, dim>::Impl::SurfaceSplit&
GeometricModifier<Model, dim>::Impl::surface_split(SurfaceEntry& entry, index_t v0, index_t v1) {
    // The two polygon edges of one mesh edge are found from different corners; keying by entry, v0
    // and v1 lets the second find fill the other side of the same record.
    for (SurfaceSplit& split : surface_splits_) {
        if (split.entry == &entry && split.v0 == v0 && split.v1 == v1) {
            return split;
        }
    }
    surface_splits_.push_back(SurfaceSplit{&entry, v0, v1, {}, {}});
    return surface_splits_.back();
}

// At each corner of `vertex`, the next corner gives the polygon edge vertex -> next, stored as
// `first`, and the previous corner gives previous -> vertex, stored as `second`; only neighbours
// linked to other_unique count. An inner edge is thus seen from both of its polygons and a border
// edge from one.
template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::find_surface_splits(SurfaceEntry& entry, index_t vertex,
                                                              index_t other_unique) {
    const SurfaceMesh<dim>& mesh = *entry.mesh;
    for (const PolygonVertex& corner : mesh.polygons_around_vertex(vertex)) {
        const index_t polygon = corner.polygon_id;
        const local_index_t count = mesh.nb_polygon_vertices(polygon);
        const local_index_t next = next_local(corner.vertex_id, count);
        const local_index_t previous = previous_local(corner.vertex_id, count);
        const index_t next_vertex = mesh.polygon_vertex({polygon, next});
        if (entry.links(next_vertex) == other_unique) {
            surface_split(entry, vertex, next_vertex).first = {polygon, corner.vertex_id};
        }
        const index_t previous_vertex = mesh.polygon_vertex({polygon, previous});
        if (entry.links(previous_vertex) == other_unique) {
            surface_split(entry, vertex, previous_vertex).second = {polygon, previous};
        }
    }
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::find_line_splits(LineEntry& entry, index_t vertex,
                                                           index_t other_unique) {
    const EdgedCurve<dim>& mesh = *entry.mesh;
    for (const EdgeVertex& end : mesh.edges_around_vertex(vertex)) {
        // Only edges whose far end is bound to the other unique vertex are split.
        if (entry.links(mesh.edge_vertex(end.opposite())) != other_unique) {
            continue;
        }
        const bool known = std::any_of(
            line_splits_.begin(), line_splits_.end(), [&entry, &end](const LineSplit& split) {
                return split.entry == &entry && split.edge == end.edge_id;
            });
        if (!known) {
            line_splits_.push_back(LineSplit{&entry, end.edge_id});
        }
    }
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::check_surface_splits() const {
    // A polygon whose vertex count already equals NO_LID is refused: the middle point would give
    // it one vertex more than it can take.
    for (const SurfaceSplit& split : surface_splits_) {
        for (const PolygonEdge& side : {split.first, split.second}) {
            if (side.polygon_id != NO_ID &&
                split.entry->mesh->nb_polygon_vertices(side.polygon_id) == NO_LID) {
                fail("split_edge", absl::StrCat("Polygon ", side.polygon_id, " of Surface ",
                                                split.entry->descriptor.id.string(),
                                                " cannot take one more vertex"));
            }
        }
    }
    // Two mesh edges of one surface in one polygon (possible only where a surface meets itself)
    // would split that polygon twice.
    for (std::size_t i = 0; i < surface_splits_.size(); ++i) {
        for (std::size_t j = i + 1; j < surface_splits_.size(); ++j) {
            const SurfaceSplit& a = surface_splits_[i];
            const SurfaceSplit& b = surface_splits_[j];
            if (a.entry != b.entry) {
                continue;
            }
            for (const index_t p : {a.first.polygon_id, a.second.polygon_id}) {
                if (p != NO_ID && (p == b.first.polygon_id || p == b.second.polygon_id)) {
                    fail("split_edge",
                         absl::StrCat("Polygon ", p, " of Surface ",
                                      a.entry->descriptor.id.string(), " holds the edge twice"));
                }
            }
        }
    }
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::split_surface_edge(const SurfaceSplit& split,
                                                             index_t middle,
                                                             SplitSurfaceEdgeRecord& record) {
    // A triangulated surface splits through its own builder, which returns for each side the two
    // triangles made; each is recorded against the triangle it replaces.
    if (split.entry->triangle_builder != nullptr) {
        const auto created =
            split.entry->triangle_builder->split_edge(split.first, split.second, middle);
        const std::array<const PolygonEdge*, 2> sides{&split.first, &split.second};
        const std::array<SplitPolygonEdgeSide*, 2> records{&record.first, &record.second};
        for (std::size_t k = 0; k < 2; ++k) {
            *records[k] = SplitPolygonEdgeSide{};
            if (sides[k]->polygon_id == NO_ID) {
                continue;
            }
            records[k]->edge = *sides[k];
            records[k]->polygons.emplace_back(created[k][0], sides[k]->polygon_id);
            records[k]->polygons.emplace_back(created[k][1], sides[k]->polygon_id);
        }
        return;
    }
    SurfaceMeshBuilder<dim>& builder = *split.entry->builder;
    const SurfaceMesh<dim>& mesh = *split.entry->mesh;
    SplitSide first;
    SplitSide second;
    first.read(mesh, split.entry->triangles, split.first);
    second.read(mesh, split.entry->triangles, split.second);
    // Creating first lets the new polygons take over the vertices' corners, so retiring the old
    // ones need not look for other corners around their vertices.
    for (SplitSide* side : {&first, &second}) {
        if (side->present()) {
            side->create(builder, middle);
        }
    }
    for (const SplitSide* side : {&first, &second}) {
        if (side->present()) {
            // The neighbour edges used next were read before creation, so retiring the old
            // polygons loses none of them.
            builder.retire_polygon(side->polygon);
        }
    }
    // Side first runs v0 -> v1 and side second v1 -> v0, so the first half of one (its start to m)
    // faces the second half of the other (m back to that same vertex).
    if (first.present() && second.present()) {
        link_edges(builder, first.first_half(), second.second_half());
        link_edges(builder, first.second_half(), second.first_half());
    }
    // Each side links its remaining old edges to their old neighbours or to the other side's new
    // polygons.
    if (first.present()) {
        link_outer_edges(builder, first, second);
    }
    if (second.present()) {
        link_outer_edges(builder, second, first);
    }
    first.record(record.first);
    second.record(record.second);
}

// Out-of-range polygons or edges and a surface not in the model throw; a retired polygon, or a
// point not strictly inside the edge, returns an empty SplitInfo with nothing changed. Otherwise
// every mesh edge joining the two unique vertices, in every surface and line, is cut at the point,
// each component getting its own new vertex there, all bound to one new unique vertex.
template <typename Model, index_t dim>
typename GeometricModifier<Model, dim>::SplitInfo GeometricModifier<Model, dim>::Impl::split_edge(
    const Surface<dim>& surface, const PolygonEdge& edge, const Point<dim>& point) {
    SurfaceEntry* entry = surface_entry(surface.id());
    // The surface passed must be the model's own object, not merely one with the same id.
    if (entry == nullptr || entry->component != &surface) {
        fail("split_edge", absl::StrCat("Surface ", surface.id().string(), " is not in the model"));
    }
    const SurfaceMesh<dim>& mesh = *entry->mesh;
    if (edge.polygon_id >= mesh.nb_polygons()) {
        fail("split_edge", absl::StrCat("Polygon ", edge.polygon_id, " is out of range (",
                                        mesh.nb_polygons(), " polygons)"));
    }
    const local_index_t count = mesh.nb_polygon_vertices(edge.polygon_id);
    if (edge.edge_id >= count) {
        fail("split_edge", absl::StrCat("Edge ", static_cast<unsigned>(edge.edge_id),
                                        " is out of range (polygon ", edge.polygon_id, " has ",
                                        static_cast<unsigned>(count), " edges)"));
    }
    SplitInfo info;
    // A retired polygon gives an empty result, not an error.
    if (mesh.is_polygon_retired(edge.polygon_id)) {
        return info;
    }
    const index_t v0 = mesh.polygon_vertex({edge.polygon_id, edge.edge_id});
    const index_t v1 = mesh.polygon_vertex({edge.polygon_id, next_local(edge.edge_id, count)});
    // A point too near either end of the edge, or off it, leaves everything unchanged.
    if (!is_strictly_inside(mesh.point(v0), mesh.point(v1), point)) {
        return info;
    }

    // Every mesh edge joining the two unique vertices, found from the first one's component
    // vertices.
    surface_splits_.clear();
    line_splits_.clear();
    // The given edge is the first record, its other side found through the adjacency; the search
    // below adds the rest.
    surface_splits_.push_back(SurfaceSplit{
        entry, v0, v1, edge, opposite_polygon_edge(mesh, entry->triangles, edge, v0, v1)});
    // A vertex inside one surface lists only itself: nothing else can hold the edge.
    const bool shared = entry->shared(v0);
    const index_t u0 = shared ? entry->links(v0) : NO_ID;
    const index_t u1 = shared ? entry->links(v1) : NO_ID;
    // With both ends on one unique vertex, or either unbound, no other component is searched.
    if (u0 != NO_ID && u1 != NO_ID && u0 != u1) {
        for (const MeshComponentVertex& vertex : model_.mesh_component_vertices(u0)) {
            const uuid& id = vertex.component.id;
            switch (component_kind(vertex.component.type)) {
                case ComponentKind::surface: {
                    SurfaceEntry* other = id == surface.id() ? entry : surface_entry(id);
                    // Vertex v0 of this surface is skipped, its edges being in the first record
                    // already; other vertices of this surface bound to u0 are searched, for a
                    // surface that meets itself.
                    if (other != nullptr && !(other == entry && vertex.vertex == v0)) {
                        find_surface_splits(*other, vertex.vertex, u1);
                    }
                    break;
                }
                case ComponentKind::line:
                    if (LineEntry* line = line_entry(id)) {
                        find_line_splits(*line, vertex.vertex, u1);
                    }
                    break;
                default:
                    break;
            }
        }
    }
    // Checking before creating anything means a refused split throws with the meshes unchanged;
    // only the caches have been filled.
    check_surface_splits();

    const index_t unique_vertex = builder_.create_unique_vertex();
    info.unique_vertex = unique_vertex;
    for (const SurfaceSplit& split : surface_splits_) {
        SurfaceEntry& target = *split.entry;
        // Each surface gets its own middle vertex, created at the same point.
        const index_t middle = target.builder->create_point(point);
        SplitSurfaceEdgeRecord record;
        split_surface_edge(split, middle, record);
        builder_.set_unique_vertex(target.vertex(middle), unique_vertex);
        target.needs_clean = true;
        // surface_order records each surface id once, in the order of its first split.
        const auto slot = info.surfaces.try_emplace(target.descriptor.id);
        if (slot.second) {
            info.surface_order.push_back(target.descriptor.id);
        }
        slot.first->second.push_back(std::move(record));
        if constexpr (HasVertexMap<SplitInfo>::value) {
            // Each component's middle vertices are also listed under its id, surfaces and lines
            // alike.
            info.vertices[target.descriptor.id].push_back(middle);
        }
    }
    for (const LineSplit& split : line_splits_) {
        LineEntry& target = *split.entry;
        EdgedCurveBuilder<dim>& builder = *target.builder;
        // An edge (a, b) becomes (a, m) by resetting its end 1, and the new edge (m, b) takes the
        // rest.
        const index_t end = target.mesh->edge_vertex({split.edge, 1});
        const index_t middle = builder.create_point(point);
        builder.set_edge_vertex({split.edge, 1}, middle);
        const index_t new_edge = builder.create_edge(middle, end);
        // Line middles join the same unique vertex as the surface middles, so the split point is
        // one unique vertex across the model.
        builder_.set_unique_vertex(target.vertex(middle), unique_vertex);
        info.lines[target.descriptor.id].push_back(SplitLineEdgeRecord{split.edge, new_edge});
        if constexpr (HasVertexMap<SplitInfo>::value) {
            info.vertices[target.descriptor.id].push_back(middle);
        }
    }
    return info;
}

// ---------------------------------------------------------------------------------------------
// Collapse

template <typename Model, index_t dim>
std::string GeometricModifier<Model, dim>::Impl::find_surface_collapse(SurfaceEntry& entry,
                                                                       index_t vertex,
                                                                       index_t kept_unique) {
    // Scans the corners around the vertex of the removed unique vertex: each neighbour bound to
    // kept_unique becomes the partner, and the polygon edge joining them a holder, whichever way
    // it runs. Two different partners refuse the collapse. With no partner the vertex lies on no
    // collapsed edge of this surface, so nothing is listed and it only moves with the merge later.
    const SurfaceMesh<dim>& mesh = *entry.mesh;
    SurfaceCollapse collapse{&entry, vertex, NO_ID, {}};
    bool several = false;
    const auto hold = [&](index_t partner, const PolygonEdge& holder) {
        if (entry.links(partner) != kept_unique) {
            return;
        }
        // several turns true once a second, different partner appears; one partner seen from both
        // of its polygons is not several.
        several = several || (collapse.kept != NO_ID && collapse.kept != partner);
        collapse.kept = partner;
        collapse.holders.push_back(holder);
    };
    for (const PolygonVertex& corner : mesh.polygons_around_vertex(vertex)) {
        const index_t polygon = corner.polygon_id;
        const local_index_t count = mesh.nb_polygon_vertices(polygon);
        const local_index_t previous = previous_local(corner.vertex_id, count);
        hold(mesh.polygon_vertex({polygon, next_local(corner.vertex_id, count)}),
             {polygon, corner.vertex_id});
        hold(mesh.polygon_vertex({polygon, previous}), {polygon, previous});
    }
    if (several) {
        return refusal("collapse_edge",
                       absl::StrCat("Vertex ", vertex, " of Surface ", entry.descriptor.id.string(),
                                    " is joined to several vertices of the other end"));
    }
    if (collapse.kept != NO_ID) {
        surface_collapses_.push_back(std::move(collapse));
    }
    return {};
}

template <typename Model, index_t dim>
std::string GeometricModifier<Model, dim>::Impl::find_line_collapse(LineEntry& entry,
                                                                    index_t vertex,
                                                                    index_t kept_unique) {
    const EdgedCurve<dim>& mesh = *entry.mesh;
    LineCollapse collapse{&entry, vertex, NO_ID, NO_ID};
    for (const EdgeVertex& end : mesh.edges_around_vertex(vertex)) {
        const index_t partner = mesh.edge_vertex(end.opposite());
        if (entry.links(partner) != kept_unique) {
            continue;
        }
        // A second edge whose far end is bound to kept_unique means the collapse would join the
        // line to itself.
        if (collapse.edge != NO_ID) {
            return refusal("collapse_edge",
                           absl::StrCat("Line ", entry.descriptor.id.string(),
                                        " would close on itself at vertex ", vertex));
        }
        collapse.kept = partner;
        collapse.edge = end.edge_id;
    }
    // A line vertex with no edge to the kept side adds nothing; it only moves with the merge
    // later.
    if (collapse.edge != NO_ID) {
        line_collapses_.push_back(collapse);
    }
    return {};
}

// Accepts at most two holders, each a triangle, whose apexes are the corners opposite the edge.
// Any other vertex joined by an edge to both ends would end up joined twice to the merged vertex,
// so it is refused. An inner edge, held by two triangles, between two border vertices would pinch
// the surface at the merged vertex.
template <typename Model, index_t dim>
std::string GeometricModifier<Model, dim>::Impl::check_surface_collapse(
    const SurfaceCollapse& collapse) const {
    const SurfaceMesh<dim>& mesh = *collapse.entry->mesh;
    const auto refuse = [&collapse](absl::string_view why) {
        return refusal("collapse_edge",
                       absl::StrCat("Cannot collapse the edge in Surface ",
                                    collapse.entry->descriptor.id.string(), ": ", why));
    };
    // Three or more holders mean the edge is shared by more than two polygons.
    if (collapse.holders.size() > 2) {
        return refuse("the edge is held by more than two polygons");
    }
    absl::InlinedVector<index_t, 2> apexes;
    for (const PolygonEdge& holder : collapse.holders) {
        if (mesh.nb_polygon_vertices(holder.polygon_id) != 3) {
            return refuse("only triangles can be collapsed");
        }
        apexes.push_back(
            mesh.polygon_vertex({holder.polygon_id, previous_local(holder.edge_id, 3)}));
    }
    // The vertices joined to a vertex by an edge, and whether it lies on a border.
    const auto neighbourhood = [&mesh](index_t vertex, absl::InlinedVector<index_t, 16>& around) {
        bool on_border = false;
        for (const PolygonVertex& corner : mesh.polygons_around_vertex(vertex)) {
            const index_t polygon = corner.polygon_id;
            const local_index_t count = mesh.nb_polygon_vertices(polygon);
            const local_index_t previous = previous_local(corner.vertex_id, count);
            around.push_back(mesh.polygon_vertex({polygon, next_local(corner.vertex_id, count)}));
            around.push_back(mesh.polygon_vertex({polygon, previous}));
            // A vertex is on a border when some polygon around it has no neighbour across either
            // of its two edges at the vertex.
            on_border = on_border || mesh.polygon_adjacent({polygon, corner.vertex_id}) == NO_ID ||
                        mesh.polygon_adjacent({polygon, previous}) == NO_ID;
        }
        return on_border;
    };
    absl::InlinedVector<index_t, 16> around_removed;
    absl::InlinedVector<index_t, 16> around_kept;
    const bool removed_on_border = neighbourhood(collapse.removed, around_removed);
    const bool kept_on_border = neighbourhood(collapse.kept, around_kept);
    // Only the apexes of the flattened triangles may be joined to both ends.
    for (const index_t vertex : around_removed) {
        // For holders (r, k, a) and (k, r, b), only a and b may be joined to both r and k; another
        // vertex c joined to both would leave two edges between the merged vertex and c.
        if (vertex != collapse.kept && contains(around_kept, vertex) && !contains(apexes, vertex)) {
            return refuse(absl::StrCat("both ends are joined to vertex ", vertex));
        }
    }
    if (collapse.holders.size() == 2 && removed_on_border && kept_on_border) {
        return refuse("it would pinch the surface (an inner edge between two border vertices)");
    }
    return {};
}

template <typename Model, index_t dim>
bool GeometricModifier<Model, dim>::Impl::is_holder(const SurfaceEntry& entry,
                                                    index_t polygon) const {
    // Holders are matched per surface entry, across every collapse listed so far.
    for (const SurfaceCollapse& collapse : surface_collapses_) {
        if (collapse.entry != &entry) {
            continue;
        }
        for (const PolygonEdge& holder : collapse.holders) {
            if (holder.polygon_id == polygon) {
                return true;
            }
        }
    }
    return false;
}

// The polygon that becomes the neighbour of `polygon` when the holder between them is retired:
// the one across the holder's other outer edge (as collapse_surface_edge links them).
template <typename Model, index_t dim>
index_t GeometricModifier<Model, dim>::Impl::seam_partner(const SurfaceEntry& entry, index_t holder,
                                                          index_t polygon) const {
    for (const SurfaceCollapse& collapse : surface_collapses_) {
        if (collapse.entry != &entry) {
            continue;
        }
        for (const PolygonEdge& edge : collapse.holders) {
            if (edge.polygon_id != holder) {
                continue;
            }
            const SurfaceMesh<dim>& mesh = *entry.mesh;
            // after_end lies across the holder's edge t -> apex and before_start across apex -> s;
            // the partner is whichever is not `polygon`, and NO_ID when `polygon` is neither.
            const index_t after_end = mesh.polygon_adjacent({holder, next_local(edge.edge_id, 3)});
            const index_t before_start =
                mesh.polygon_adjacent({holder, previous_local(edge.edge_id, 3)});
            if (after_end == polygon) {
                return before_start;
            }
            return before_start == polygon ? after_end : NO_ID;
        }
    }
    return NO_ID;
}

// The before shape reads the mesh points; in the after shape every corner bound to either unique
// vertex sits at the collapse point.
template <typename Model, index_t dim>
std::pair<PolygonShape, PolygonShape> GeometricModifier<Model, dim>::Impl::shapes_of(
    const SurfaceEntry& entry, index_t polygon, index_t kept, index_t removed,
    const Point<dim>& point) const {
    const SurfaceMesh<dim>& mesh = *entry.mesh;
    const local_index_t count = mesh.nb_polygon_vertices(polygon);
    absl::InlinedVector<Point<3>, 4> before;
    absl::InlinedVector<Point<3>, 4> after;
    for (local_index_t k = 0; k < count; ++k) {
        const index_t vertex = mesh.polygon_vertex({polygon, k});
        const index_t unique_vertex = entry.links(vertex);
        before.push_back(lifted(mesh.point(vertex)));
        after.push_back(unique_vertex == kept || unique_vertex == removed ? lifted(point)
                                                                          : before.back());
    }
    return {polygon_shape(before), polygon_shape(after)};
}

// Every live polygon around a surface vertex of either unique vertex, the flattened holders
// excepted, moves its corner there to the point; it must not turn over or become flat, nor fold
// onto its neighbours, among which the polygons across a holder become neighbours. Folds are
// looked for once no polygon turns over, as a polygon turning over mostly folds onto its
// neighbours as well.
template <typename Model, index_t dim>
std::string GeometricModifier<Model, dim>::Impl::check_surface_shapes(index_t kept, index_t removed,
                                                                      const Point<dim>& point) {
    moved_polygons_.clear();
    // Polygons around both unique vertices are gathered before any check, since the fold check
    // looks neighbours up among them.
    for (const index_t unique_vertex : {removed, kept}) {
        for (const MeshComponentVertex& vertex : model_.mesh_component_vertices(unique_vertex)) {
            if (component_kind(vertex.component.type) != ComponentKind::surface) {
                continue;
            }
            if (SurfaceEntry* entry = surface_entry(vertex.component.id)) {
                find_moved_polygons(*entry, vertex.vertex, kept, removed, point);
            }
        }
    }
    const auto refuse = [](const SurfaceEntry& entry, absl::string_view why) {
        return refusal("collapse_edge", absl::StrCat("Cannot collapse the edge in Surface ",
                                                     entry.descriptor.id.string(), ": ", why));
    };
    for (const MovedPolygon& moved : moved_polygons_) {
        // Flat-after is tested before turning, as a flat shape's normal gives no direction to
        // compare.
        if (moved.after.flat) {
            return refuse(*moved.entry, absl::StrCat("polygon ", moved.polygon, " would be flat"));
        }
        // A non-positive dot product means the normal turned by 90 degrees or more; written so
        // that NaN is refused as well.
        if (!(dot(moved.before.normal, moved.after.normal) > 0.0)) {
            return refuse(*moved.entry,
                          absl::StrCat("polygon ", moved.polygon, " would turn over"));
        }
    }
    for (const MovedPolygon& moved : moved_polygons_) {
        const SurfaceEntry& entry = *moved.entry;
        const SurfaceMesh<dim>& mesh = *entry.mesh;
        for (local_index_t e = 0; e < mesh.nb_polygon_vertices(moved.polygon); ++e) {
            index_t neighbour = mesh.polygon_adjacent({moved.polygon, e});
            // Across a retired holder the new neighbour is its seam partner, as
            // collapse_surface_edge will link them.
            if (neighbour != NO_ID && is_holder(entry, neighbour)) {
                neighbour = seam_partner(entry, neighbour, moved.polygon);
            }
            if (neighbour == NO_ID || neighbour == moved.polygon || is_holder(entry, neighbour)) {
                continue;
            }
            const auto found = std::find_if(
                moved_polygons_.begin(), moved_polygons_.end(), [&](const MovedPolygon& other) {
                    return other.entry == &entry && other.polygon == neighbour;
                });
            // Shapes of a moved polygon are reused; other neighbours are computed, and one the
            // collapse does not move comes out the same before and after.
            const auto other = found != moved_polygons_.end()
                                   ? std::make_pair(found->before, found->after)
                                   : shapes_of(entry, neighbour, kept, removed, point);
            // A neighbour flat before or after has no normal worth comparing and is not judged.
            if (other.first.flat || other.second.flat) {
                continue;
            }
            if (normal_cosine(moved.after, other.second) < FOLD_COSINE &&
                !(normal_cosine(moved.before, other.first) < FOLD_COSINE)) {
                return refuse(entry, absl::StrCat("polygons ", moved.polygon, " and ", neighbour,
                                                  " would fold onto each other"));
            }
        }
    }
    return {};
}

// The polygons around the vertex that the collapse moves and does not retire, each listed once;
// those flat before are not judged.
template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::find_moved_polygons(SurfaceEntry& entry, index_t vertex,
                                                              index_t kept, index_t removed,
                                                              const Point<dim>& point) {
    // A polygon around two of the moved vertices is met twice but listed once; holders are
    // retired, not moved.
    for (const PolygonVertex& corner : entry.mesh->polygons_around_vertex(vertex)) {
        const index_t polygon = corner.polygon_id;
        if (is_holder(entry, polygon) || std::any_of(moved_polygons_.begin(), moved_polygons_.end(),
                                                     [&](const MovedPolygon& moved) {
                                                         return moved.entry == &entry &&
                                                                moved.polygon == polygon;
                                                     })) {
            continue;
        }
        const auto shapes = shapes_of(entry, polygon, kept, removed, point);
        // A shape flat before has no reliable normal to measure a turn against.
        if (!shapes.first.flat) {
            moved_polygons_.push_back(MovedPolygon{&entry, polygon, shapes.first, shapes.second});
        }
    }
}

// Reads each holder triangle's two outer neighbour edges and the polygons around the removed
// vertex, then retires the holders, moves the removed vertex's corners in the other polygons to
// the kept vertex, and links each pair of outer neighbours across the gap the triangle leaves. The
// removed vertex is then unbound, so the later merge does not carry it into the kept unique
// vertex's list.
template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::collapse_surface_edge(const SurfaceCollapse& collapse) {
    SurfaceMeshBuilder<dim>& builder = *collapse.entry->builder;
    const SurfaceMesh<dim>& mesh = *collapse.entry->mesh;
    // Read everything first: the flattened triangles' outer neighbours, which become adjacent,
    // and the other polygons of the removed vertex, which move to the kept one.
    struct Seam {
        PolygonEdge a;
        PolygonEdge b;
    };
    absl::InlinedVector<Seam, 2> seams;
    const auto is_holder = [&collapse](index_t polygon) {
        return std::any_of(collapse.holders.begin(), collapse.holders.end(),
                           [polygon](const PolygonEdge& h) { return h.polygon_id == polygon; });
    };
    for (const PolygonEdge& holder : collapse.holders) {
        // The triangle (s, t, apex) along its holder edge s -> t: its edges t -> apex, apex -> s.
        const index_t start = mesh.polygon_vertex({holder.polygon_id, holder.edge_id});
        const local_index_t next = next_local(holder.edge_id, 3);
        const local_index_t previous = previous_local(holder.edge_id, 3);
        const index_t end = mesh.polygon_vertex({holder.polygon_id, next});
        const index_t apex = mesh.polygon_vertex({holder.polygon_id, previous});
        // Seam a is the neighbour across t -> apex and seam b the one across apex -> s; once the
        // triangle is gone these two face each other.
        seams.push_back(Seam{opposite_polygon_edge(mesh, collapse.entry->triangles,
                                                   {holder.polygon_id, next}, end, apex),
                             opposite_polygon_edge(mesh, collapse.entry->triangles,
                                                   {holder.polygon_id, previous}, apex, start)});
    }
    const auto around_removed = mesh.polygons_around_vertex(collapse.removed);

    for (const PolygonEdge& holder : collapse.holders) {
        builder.retire_polygon(holder.polygon_id);
    }
    for (const PolygonVertex& corner : around_removed) {
        if (!is_holder(corner.polygon_id)) {
            // Holders are skipped: they are retired, and their corners at the removed vertex go
            // with them.
            builder.set_polygon_vertex(corner, collapse.kept);
        }
    }
    for (const Seam& seam : seams) {
        const bool a_live = seam.a.polygon_id != NO_ID && !is_holder(seam.a.polygon_id);
        const bool b_live = seam.b.polygon_id != NO_ID && !is_holder(seam.b.polygon_id);
        // Two outer edges of one polygon are not linked, as that would make the polygon its own
        // neighbour; a seam beside another holder is skipped too.
        if (a_live && b_live && seam.a.polygon_id != seam.b.polygon_id) {
            link_edges(builder, seam.a, seam.b);
        }
    }
    builder_.unset_unique_vertex(collapse.entry->vertex(collapse.removed));
    collapse.entry->needs_clean = true;
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::collapse_line_edge(const LineCollapse& collapse,
                                                             CollapsedLineVertices& touched) {
    // Retires the joining edge, then moves every end at the removed vertex to the kept one;
    // `touched` gathers, once each, the kept vertex and the far end of each moved edge.
    EdgedCurveBuilder<dim>& builder = *collapse.entry->builder;
    const EdgedCurve<dim>& mesh = *collapse.entry->mesh;
    builder.retire_edge(collapse.edge);
    const Graph::EdgesAroundVertex around = mesh.edges_around_vertex(collapse.removed);
    if (!contains(touched, collapse.kept)) {
        touched.push_back(collapse.kept);
    }
    for (const EdgeVertex& end : around) {
        builder.set_edge_vertex(end, collapse.kept);
        const index_t far = mesh.edge_vertex(end.opposite());
        if (!contains(touched, far)) {
            touched.push_back(far);
        }
    }
    builder_.unset_unique_vertex(collapse.entry->vertex(collapse.removed));
    collapse.entry->needs_clean = true;
}

// Everything is checked before anything is changed, so that a refused collapse leaves the model
// as it was; the checks' own reads build only the modifier's caches.
template <typename Model, index_t dim>
std::string GeometricModifier<Model, dim>::Impl::plan_collapse(const Line<dim>& line, index_t edge,
                                                               const Point<dim>& point,
                                                               index_t& kept, index_t& removed) {
    const auto refuse = [](absl::string_view why) { return refusal("collapse_edge", why); };
    LineEntry* entry = line_entry(line.id());
    if (entry == nullptr || entry->component != &line) {
        return refuse(absl::StrCat("Line ", line.id().string(), " is not in the model"));
    }
    const EdgedCurve<dim>& mesh = *entry->mesh;
    if (edge >= mesh.nb_edges()) {
        return refuse(
            absl::StrCat("Edge ", edge, " is out of range (", mesh.nb_edges(), " edges)"));
    }
    if (mesh.is_edge_retired(edge)) {
        return refuse(absl::StrCat("Edge ", edge, " is retired"));
    }
    // A non-finite point is refused here, before any search or shape check.
    if (!point.is_finite()) {
        return refuse("The point is not finite");
    }
    const std::array<index_t, 2> ends = mesh.edge_vertices(edge);
    if (ends[0] == NO_ID || ends[1] == NO_ID) {
        return refuse(absl::StrCat("Edge ", edge, " has an unset end"));
    }
    const index_t u0 = entry->links(ends[0]);
    const index_t u1 = entry->links(ends[1]);
    // Both ends must be bound, and to different unique vertices, since the collapse merges one
    // into the other.
    if (u0 == NO_ID || u1 == NO_ID) {
        return refuse(absl::StrCat("The ends of edge ", edge, " are not bound to unique vertices"));
    }
    if (u0 == u1) {
        return refuse(absl::StrCat("Both ends of edge ", edge, " belong to unique vertex ", u0));
    }
    const bool corner0 = has_corner(u0);
    const bool corner1 = has_corner(u1);
    // A corner end stays where it is, so with both ends on corners neither can move.
    if (corner0 && corner1) {
        return refuse(absl::StrCat("Both ends of edge ", edge, " are on corners"));
    }
    // A corner end is kept; otherwise the end nearer the point is, a tie keeping the first: with
    // the point at distance 1 from end 0 and 2 from end 1, u0 is kept and u1 removed.
    const bool keep_second =
        corner1 || (!corner0 && point_point_distance(point, mesh.point(ends[1])) <
                                    point_point_distance(point, mesh.point(ends[0])));
    kept = keep_second ? u1 : u0;
    removed = keep_second ? u0 : u1;

    surface_collapses_.clear();
    line_collapses_.clear();
    // Every component vertex of the removed unique vertex is searched for edges to the kept one,
    // and the first refusal is returned.
    for (const MeshComponentVertex& vertex : model_.mesh_component_vertices(removed)) {
        const uuid& id = vertex.component.id;
        std::string why;
        switch (component_kind(vertex.component.type)) {
            case ComponentKind::surface:
                if (SurfaceEntry* surface = surface_entry(id)) {
                    why = find_surface_collapse(*surface, vertex.vertex, kept);
                }
                break;
            case ComponentKind::line:
                if (LineEntry* other = line_entry(id)) {
                    why = find_line_collapse(*other, vertex.vertex, kept);
                }
                break;
            default:
                break;
        }
        if (!why.empty()) {
            return why;
        }
    }
    for (const SurfaceCollapse& collapse : surface_collapses_) {
        std::string why = check_surface_collapse(collapse);
        if (!why.empty()) {
            return why;
        }
    }
    // Shape checks come last, needing the final kept and removed and the complete holder lists.
    return check_surface_shapes(kept, removed, point);
}

// Runs the full plan, so it fills the caches and scratch lists but edits nothing.
template <typename Model, index_t dim>
bool GeometricModifier<Model, dim>::Impl::can_collapse_edge(const Line<dim>& line, index_t edge,
                                                            const Point<dim>& point) {
    index_t kept = NO_ID;
    index_t removed = NO_ID;
    return plan_collapse(line, edge, point, kept, removed).empty();
}

// The refusal message becomes the exception's message.
template <typename Model, index_t dim>
typename GeometricModifier<Model, dim>::CollapseInfo
GeometricModifier<Model, dim>::Impl::collapse_edge(const Line<dim>& line, index_t edge,
                                                   const Point<dim>& point) {
    index_t kept = NO_ID;
    index_t removed = NO_ID;
    const std::string why = plan_collapse(line, edge, point, kept, removed);
    if (!why.empty()) {
        throw CorvaneException{why};
    }
    return apply_collapse(line, kept, removed, point);
}

// Plans and applies in one call, so that no plan outlives the call that made it.
template <typename Model, index_t dim>
std::optional<typename GeometricModifier<Model, dim>::CollapseInfo>
GeometricModifier<Model, dim>::Impl::try_collapse_edge(const Line<dim>& line, index_t edge,
                                                       const Point<dim>& point) {
    index_t kept = NO_ID;
    index_t removed = NO_ID;
    if (!plan_collapse(line, edge, point, kept, removed).empty()) {
        return std::nullopt;
    }
    return apply_collapse(line, kept, removed, point);
}

// Edits the meshes first, surfaces then lines, each unbinding its removed component vertex, then
// merges the unique vertices so the remaining component vertices of the removed one join the kept
// one. Every component vertex of the kept unique vertex then takes the point, and each line vertex
// among them is reported as touched.
template <typename Model, index_t dim>
typename GeometricModifier<Model, dim>::CollapseInfo
GeometricModifier<Model, dim>::Impl::apply_collapse(const Line<dim>& line, index_t kept,
                                                    index_t removed, const Point<dim>& point) {
    CollapseInfo info;
    // The report names the unique vertex that survives and the one merged into it.
    info.unique_vertex = kept;
    info.removed_unique_vertex = removed;
    for (const SurfaceCollapse& collapse : surface_collapses_) {
        collapse_surface_edge(collapse);
        CollapsedSurfaceEdgeRecord record;
        record.vertex = collapse.kept;
        for (const PolygonEdge& holder : collapse.holders) {
            record.retired_polygons.push_back(holder.polygon_id);
        }
        info.surfaces[collapse.entry->descriptor.id].push_back(std::move(record));
    }
    for (const LineCollapse& collapse : line_collapses_) {
        // The line's touched list is created in info.lines on first access and filled by
        // collapse_line_edge.
        collapse_line_edge(collapse, info.lines[collapse.entry->descriptor.id]);
    }
    builder_.merge_unique_vertices(kept, removed);
    for (const MeshComponentVertex& vertex : model_.mesh_component_vertices(kept)) {
        // The point is written to every component of the merged vertex: surfaces, lines and
        // corners alike.
        set_component_point(vertex, point);
        if (component_kind(vertex.component.type) == ComponentKind::line) {
            CollapsedLineVertices& touched = info.lines[vertex.component.id];
            if (!contains(touched, vertex.vertex)) {
                touched.push_back(vertex.vertex);
            }
        }
    }
    // The collapsed line is always reported, even if its lists were inconsistent.
    info.lines[line.id()];
    return info;
}

// ---------------------------------------------------------------------------------------------
// Moves and clean-up

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::move_point(index_t unique_vertex,
                                                     const Point<dim>& point) {
    // Moving changes points only, not connectivity, so no component is flagged for cleaning.
    if (unique_vertex >= model_.nb_unique_vertices()) {
        fail("move_point", absl::StrCat("Unique vertex ", unique_vertex, " is out of range (",
                                        model_.nb_unique_vertices(), " unique vertices)"));
    }
    if (!point.is_finite()) {
        fail("move_point", "The point is not finite");
    }
    // Every component vertex of the unique vertex takes the same point, so the meshes stay
    // coincident there.
    for (const MeshComponentVertex& vertex : model_.mesh_component_vertices(unique_vertex)) {
        set_component_point(vertex, point);
    }
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::clean_lines() {
    // The builder's clean returns the old-to-new vertex map, with which the unique-vertex links
    // are renumbered before the flag is reset.
    lines_.for_each([this](const uuid& id, LineEntry& entry) {
        if (!entry.needs_clean) {
            return;
        }
        const std::vector<index_t> old_to_new = entry.builder->clean();
        builder_.update_unique_vertices_after_clean(id, old_to_new);
        entry.needs_clean = false;
    });
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::Impl::clean_surfaces() {
    surfaces_.for_each([this](const uuid& id, SurfaceEntry& entry) {
        if (!entry.needs_clean) {
            return;
        }
        const std::vector<index_t> old_to_new = entry.builder->clean();
        builder_.update_unique_vertices_after_clean(id, old_to_new);
        entry.needs_clean = false;
    });
}

// ---------------------------------------------------------------------------------------------

template <typename Model, index_t dim>
GeometricModifier<Model, dim>::GeometricModifier(Model& model)
    : impl_(std::make_unique<Impl>(model)) {}

template <typename Model, index_t dim>
GeometricModifier<Model, dim>::~GeometricModifier() = default;

template <typename Model, index_t dim>
GeometricModifier<Model, dim>::GeometricModifier(GeometricModifier&& other) noexcept = default;

template <typename Model, index_t dim>
GeometricModifier<Model, dim>& GeometricModifier<Model, dim>::operator=(
    GeometricModifier&& other) noexcept = default;

// Each public method forwards to Impl unchanged.
template <typename Model, index_t dim>
typename GeometricModifier<Model, dim>::SplitInfo GeometricModifier<Model, dim>::split_edge(
    const Surface<dim>& surface, const PolygonEdge& edge, const Point<dim>& point) {
    return impl_->split_edge(surface, edge, point);
}

template <typename Model, index_t dim>
bool GeometricModifier<Model, dim>::can_collapse_edge(const Line<dim>& line, index_t edge,
                                                      const Point<dim>& point) const {
    return impl_->can_collapse_edge(line, edge, point);
}

template <typename Model, index_t dim>
typename GeometricModifier<Model, dim>::CollapseInfo GeometricModifier<Model, dim>::collapse_edge(
    const Line<dim>& line, index_t edge, const Point<dim>& point) {
    return impl_->collapse_edge(line, edge, point);
}

template <typename Model, index_t dim>
std::optional<typename GeometricModifier<Model, dim>::CollapseInfo>
GeometricModifier<Model, dim>::try_collapse_edge(const Line<dim>& line, index_t edge,
                                                 const Point<dim>& point) {
    return impl_->try_collapse_edge(line, edge, point);
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::move_point(index_t unique_vertex, const Point<dim>& point) {
    impl_->move_point(unique_vertex, point);
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::clean() {
    impl_->clean_lines();
    impl_->clean_surfaces();
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::clean_edges_lines() {
    impl_->clean_lines();
}

template <typename Model, index_t dim>
void GeometricModifier<Model, dim>::clean_triangles_surfaces() {
    impl_->clean_surfaces();
}

// Only these two pairings are instantiated: BRep in three dimensions and Section in two.
template class GeometricModifier<BRep, 3>;
template class GeometricModifier<Section, 2>;

}  // namespace detail
}  // namespace zelvar
