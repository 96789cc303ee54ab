#pragma once

#include <memory>
#include <vector>

#include <zelvar/mesh/surface_mesh.h>
#include <zelvar/mesh/vertex_set_builder.h>

namespace zelvar {

// Writes a surface mesh of either kind. Adjacency is not updated implicitly when polygons are
// created or their vertices changed: set it edge by edge or call compute_polygon_adjacencies.
template <index_t dim>
class ZELVAR_MESH_API SurfaceMeshBuilder : public VertexSetBuilder {
public:
    // The builder of the mesh's kind.
    static std::unique_ptr<SurfaceMeshBuilder> create(SurfaceMesh<dim>& mesh);

    ~SurfaceMeshBuilder() override;

    void set_point(index_t vertex, const Point<dim>& point);
    // A new vertex at the point; returns its index.
    index_t create_point(const Point<dim>& point);

    // A polygon on existing vertices, without adjacency; returns its index.
    index_t create_polygon(absl::Span<const index_t> vertices);
    // Room for that many polygons in all, so that creating them one by one does not reallocate.
    void reserve_polygons(index_t count);
    void set_polygon_vertex(const PolygonVertex& polygon_vertex, index_t vertex);
    // One side only: the adjacent polygon's own edge is not touched. NO_ID makes a border.
    void set_polygon_adjacent(const PolygonEdge& polygon_edge, index_t adjacent);
    // Pairs every edge shared by exactly two live polygons; other edges become borders.
    void compute_polygon_adjacencies();

    // The polygon keeps its vertices and index until the next clean but leaves the adjacency
    // (its neighbours now see a border) and the around-vertex queries.
    void retire_polygon(index_t polygon);

    // Moves every live polygon around old_vertex (found through the adjacency) onto new_vertex.
    void replace_vertex(index_t old_vertex, index_t new_vertex);

    // Removes the masked polygons, renumbers the others in order; returns old -> new indices.
    std::vector<index_t> delete_polygons(const std::vector<bool>& to_delete);
    // new[k] = old[permutation[k]].
    void permute_polygons(absl::Span<const index_t> permutation);

    // Removes the vertices no polygon (live or retired) uses; returns old -> new vertex indices.
    std::vector<index_t> delete_isolated_vertices();

    // Deletes the retired polygons, then the isolated vertices.
    std::vector<index_t> clean() override;

protected:
    explicit SurfaceMeshBuilder(SurfaceMesh<dim>& mesh);

    const char* builder_name() const override;
    // Throws unless a polygon of that many vertices fits the mesh kind.
    virtual void check_polygon_size(const char* operation, std::size_t size) const;

    void check_polygon(const char* operation, index_t polygon) const;
    void check_polygon_edge(const char* operation, const PolygonEdge& polygon_edge) const;

private:
    SurfaceMesh<dim>& surface_;
};

extern template class SurfaceMeshBuilder<2>;
extern template class SurfaceMeshBuilder<3>;
using SurfaceMeshBuilder2D = SurfaceMeshBuilder<2>;
using SurfaceMeshBuilder3D = SurfaceMeshBuilder<3>;

}  // namespace zelvar
