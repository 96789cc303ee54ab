#pragma once

#include <memory>
#include <optional>

#include <zelvar/basic/common.h>
#include <zelvar/basic/mesh_element.h>
#include <zelvar/geometry/point.h>
#include <zelvar/model/brep.h>
#include <zelvar/model/brep_builder.h>
#include <zelvar/model/section.h>
#include <zelvar/model/section_builder.h>
#include <zelvar/modifier/collapse_polygon_edge_info.h>
#include <zelvar/modifier/modifier_export.h>
#include <zelvar/modifier/split_polygon_edge_info.h>

namespace zelvar {
namespace detail {

template <typename Model>
struct GeometricModifierTypes;

template <>
struct GeometricModifierTypes<BRep> {
    using Builder = BRepBuilder;
    using SplitInfo = BRepSplitPolygonEdgeInfo;
    using CollapseInfo = BRepCollapsePolygonEdgeInfo;
};

template <>
struct GeometricModifierTypes<Section> {
    using Builder = SectionBuilder;
    using SplitInfo = SectionSplitPolygonEdgeInfo;
    using CollapseInfo = SectionCollapsePolygonEdgeInfo;
};

// Conformal edits of a model's meshes. Wherever several components hold the same edge (its two
// ends bound to the same two unique vertices), they are edited together, so that the model stays
// conformal. Used by one thread; the model must outlive the modifier and must not be changed by
// other means while the modifier edits it (the modifier keeps builders of the meshes it edited).
//
// Bad arguments give a CorvaneException "[GeometricModifier::<operation>] ..." and leave the
// model unchanged.
template <typename Model, index_t dim>
class ZELVAR_MODIFIER_API GeometricModifier {
public:
    using SplitInfo = typename GeometricModifierTypes<Model>::SplitInfo;
    using CollapseInfo = typename GeometricModifierTypes<Model>::CollapseInfo;

    explicit GeometricModifier(Model& model);
    ~GeometricModifier();
    // A moved-from modifier may only be destroyed or assigned to.
    GeometricModifier(GeometricModifier&& other) noexcept;
    GeometricModifier& operator=(GeometricModifier&& other) noexcept;
    GeometricModifier(const GeometricModifier&) = delete;
    GeometricModifier& operator=(const GeometricModifier&) = delete;

    // Splits the edge at the point in every surface and line that holds it. Each split polygon
    // is retired and replaced (a triangle by two triangles, another polygon by one with the new
    // vertex); the new vertices of all touched meshes share one new unique vertex. Line edges are
    // split in place, keeping their direction. Nothing happens, and the result is empty, when the
    // polygon is retired or the point does not lie strictly inside the edge.
    SplitInfo split_edge(const Surface<dim>& surface, const PolygonEdge& edge,
                         const Point<dim>& point);

    // Merges the two ends of the line edge at the point, in the line and in every surface and
    // line holding the edge: the triangles holding it are retired, the edges and triangles of the
    // removed vertex move to the surviving one, and the two unique vertices merge (every
    // component vertex of the removed one, corners included, joins the survivor at the point).
    // The survivor is the end on a corner, otherwise the end nearer the point. Vertex numbering
    // stays until the next clean; removed vertices stay, isolated and unbound. Refused (with an
    // exception, the model unchanged) when both ends are on corners, when the collapse would
    // pinch a surface or close a line on itself, or when a surface polygon moved to the point
    // would turn over, become flat or fold onto a neighbour (see can_collapse_edge).
    CollapseInfo collapse_edge(const Line<dim>& line, index_t edge, const Point<dim>& point);

    // True exactly when collapse_edge with the same arguments would succeed; changes nothing.
    // The polygons judged are the live ones around every surface vertex of the two unique
    // vertices, the flattened ones excepted, with those corners at the point. A polygon is flat
    // when its area is at most 1e-10 times its longest edge squared, and turned over when its
    // normal turns by 90 degrees or more (in two dimensions: its orientation flips); two
    // polygons sharing an edge afterwards (polygons across a flattened triangle included) fold
    // onto each other when their normals end more than 150 degrees apart. Polygons flat before,
    // and pairs folded before, are not judged.
    bool can_collapse_edge(const Line<dim>& line, index_t edge, const Point<dim>& point) const;

    // collapse_edge when can_collapse_edge allows it, planned once; otherwise nothing changes and
    // the result is empty.
    std::optional<CollapseInfo> try_collapse_edge(const Line<dim>& line, index_t edge,
                                                  const Point<dim>& point);

    // Moves every component vertex bound to the unique vertex to the point.
    void move_point(index_t unique_vertex, const Point<dim>& point);

    // Remove the retired elements and the vertices no element uses from the meshes this modifier
    // edited, renumbering elements and vertices; attributes and unique-vertex links follow.
    void clean();
    void clean_edges_lines();
    void clean_triangles_surfaces();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

extern template class ZELVAR_MODIFIER_API GeometricModifier<BRep, 3>;
extern template class ZELVAR_MODIFIER_API GeometricModifier<Section, 2>;

}  // namespace detail
}  // namespace zelvar
